#pragma once
// The table of present USB devices that are a printer or its boot loader, fed by a device source.
#include "common/platform/usbdevices.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <array>
#include <memory>

// Compared with the start of a device's hardware id, case-sensitive.
extern const QString printerIdPrefix;    // the printer
extern const QString bootLoaderIdPrefix; // the SAM-BA boot loader of its micro-controller

struct UsbDeviceSlot
{
    bool used = false;
    QString portName;
    QString instanceId;
    QString hardwareId;
    QString location;
};

class UsbDeviceWatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int slotCount = 128;

    explicit UsbDeviceWatcher(std::unique_ptr<UsbDeviceSource> source, QObject *parent = nullptr);
    // Takes the present devices into the table and follows arrivals and removals from now on; once.
    void startWatching();
    // Port names of the devices whose hardware id starts with the prefix.
    QSet<QString> portsWithPrefix(const QString &prefix) const;
    // Location of the first device on the port; empty when none is.
    QString locationOfPort(const QString &port) const;

signals:
    // After every device that was taken into or left the table.
    void changed();

private:
    void addDevice(const UsbTtyDevice &device);
    void removeDevice(const QString &instanceId);

    std::unique_ptr<UsbDeviceSource> source;
    std::array<UsbDeviceSlot, slotCount> deviceSlots;
    bool watching = false;
};
