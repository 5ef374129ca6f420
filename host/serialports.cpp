/*
 * Lists the system's serial ports as plain entries, and judges whether a path can serve as a
 * printer's port. The path check goes from the outside in: the text, the name itself, what its
 * links lead to, and last the kind of file found there. The two parts share no state.
 */
#include "host/serialports.h"

#include <QFile>
#include <QSerialPortInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

QList<SerialPortEntry> SerialPortEnumerator::availablePorts() const
{
    QList<SerialPortEntry> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        // isBusy() is marked deprecated in Qt; the warning is silenced for this one call only.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        const bool busy = info.isBusy();
        QT_WARNING_POP
        ports.append({info.portName(), info.description(), info.manufacturer(), info.serialNumber(), busy});
    }
    return ports;
}

QString devicePathProblem(const QString &path)
{
    if (path.isEmpty())
        return "No device path given.";
    const QByteArray native = QFile::encodeName(path);
    struct stat link
    {
    };
    // lstat does not follow links, so a dangling link passes here and gets its own message below.
    if (::lstat(native.constData(), &link) != 0)
        return QString("\"%1\" does not exist.").arg(path);
    // Through the links, to what the port would open.
    struct stat target
    {
    };
    if (::stat(native.constData(), &target) != 0)
        return QString("\"%1\" is a link to nothing that exists (%2).")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISCHR(target.st_mode))
        return QString("\"%1\" is not a device: a printer's port is a character device such as /dev/ttyUSB0, "
                       "/dev/serial/by-id/... or a pseudo-terminal.")
            .arg(path);
    return QString();
}
