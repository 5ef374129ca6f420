#pragma once
// The serial ports present on the machine, as the add dialog and discovery list them.
#include <QList>
#include <QString>

// What stands behind a panel's port.
enum PortKind {
    OtherPort = 0,     // a port added by hand
    PrinterPort = 1,   // a detected printer
    UpdateModePort = 2 // a detected printer in its boot loader, waiting for firmware
};

struct SerialPortEntry
{
    QString name; // "ttyACM0", or a path for a port added by hand
    QString description;
    QString manufacturer;
    QString serialNumber;
    bool busy = false;
};

class SerialPortEnumerator
{
public:
    virtual ~SerialPortEnumerator() = default;
    // The system's ports (QSerialPortInfo), in its order.
    virtual QList<SerialPortEntry> availablePorts() const;
};

// Why the path cannot be a printer's port, or empty when it can: it has to name a character device, directly or
// through links (a pseudo-terminal, a link under /dev/serial).
QString devicePathProblem(const QString &path);
