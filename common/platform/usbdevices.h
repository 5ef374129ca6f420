#pragma once
// USB serial devices as the system reports them: the tty devices that have a USB device above them, with that
// device's vendor and product ids and its place on the bus. The udev source enumerates them and follows
// hot-plug events; tests replace it by a source of their own.
#include <QList>
#include <QObject>
#include <QString>

struct UsbTtyDevice
{
    QString portName;   // "ttyACM0": the serial port's name as QSerialPortInfo reports it
    QString hardwareId; // "USB\VID_04D8&PID_000A", hex digits in upper case
    QString location;   // the USB device's path in sysfs; stays while the device re-enumerates at its place
    QString instanceId; // the tty's own path in sysfs; what a removal names
};

class UsbDeviceSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // The devices present now.
    virtual QList<UsbTtyDevice> presentDevices() = 0;

signals:
    void deviceArrived(const UsbTtyDevice &device);
    // Only instanceId is known once a device is gone.
    void deviceRemoved(const QString &instanceId);
};

struct udev;
struct udev_monitor;
class QSocketNotifier;

// libudev: enumeration of the "tty" subsystem and a monitor on its events. Without udev it reports no device.
class UdevDeviceSource : public UsbDeviceSource
{
    Q_OBJECT

public:
    explicit UdevDeviceSource(QObject *parent = nullptr);
    ~UdevDeviceSource() override;
    QList<UsbTtyDevice> presentDevices() override;

private:
    void readMonitor();

    udev *context = nullptr;
    udev_monitor *monitor = nullptr;
    QSocketNotifier *notifier = nullptr;
};
