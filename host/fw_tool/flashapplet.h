#pragma once
// The flash applet that the boot loader runs from RAM (the resource ":/bootloader.flash").
#include <QByteArray>
#include <QString>

constexpr int flashAppletSize = 6784;

// The applet resource; throws "File not found ..." when the program was built without it.
QByteArray loadFlashApplet();

// The applet this source tree ships is a placeholder of the real applet's size that only the simulated boot
// loader accepts; it begins with this marker.
constexpr char placeholderAppletMarker[] = "STRATEL PLACEHOLDER FLASH APPLET\n";
bool isPlaceholderApplet(const QByteArray &applet);

// True when the open descriptor or the named port is a pseudo-terminal, where the simulators live.
bool isPseudoTerminal(int fd);
bool isPseudoTerminalPort(const QString &portName);

// True when the applet must not go to the device behind the port: a placeholder off a pseudo-terminal would
// leave a real chip erased with nothing to write its flash.
bool appletRefusedFor(const QByteArray &applet, const QString &portName);
