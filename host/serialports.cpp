#include "host/serialports.h"

#include <QSerialPortInfo>

QList<SerialPortEntry> SerialPortEnumerator::availablePorts() const
{
    QList<SerialPortEntry> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        const bool busy = info.isBusy();
        QT_WARNING_POP
        ports.append({info.portName(), info.description(), info.manufacturer(), info.serialNumber(), busy});
    }
    return ports;
}
