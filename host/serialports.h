#pragma once
// The serial ports present on the machine, as the add dialog and discovery list them.
#include <QList>
#include <QString>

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
