/*
 * Lists the USB serial ports through libudev and turns kernel device events into Qt signals. The
 * enumeration and the monitor share one udev context, and both describe an added tty through
 * describeTty, so a port looks the same whichever way it was found. A socket notifier on the
 * monitor's descriptor calls readMonitor from the event loop. When a setup step fails, the later
 * ones are skipped and the pointers stay null.
 */
#include "common/platform/usbdevices.h"

#include <QSocketNotifier>
#include <libudev.h>

namespace {

// The tty's description when a USB device lies above it; false for any other tty.
bool describeTty(udev_device *tty, UsbTtyDevice &out)
{
    // The parent belongs to tty and must not be unreferenced here; it is valid only as long as tty
    // is.
    udev_device *usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
    if (!usb)
        return false;
    const char *vendor = udev_device_get_sysattr_value(usb, "idVendor");
    const char *product = udev_device_get_sysattr_value(usb, "idProduct");
    const char *name = udev_device_get_sysname(tty);
    if (!vendor || !product || !name)
        return false;
    out.portName = QString::fromUtf8(name);
    // Sysfs gives the ids in lower case: "04d8" and "000a" become "USB\VID_04D8&PID_000A".
    out.hardwareId = QStringLiteral("USB\\VID_%1&PID_%2")
                         .arg(QString::fromLatin1(vendor).toUpper(), QString::fromLatin1(product).toUpper());
    out.location = QString::fromUtf8(udev_device_get_devpath(usb));
    out.instanceId = QString::fromUtf8(udev_device_get_devpath(tty));
    return true;
}

} // namespace

UdevDeviceSource::UdevDeviceSource(QObject *parent) : UsbDeviceSource(parent), context(udev_new())
{
    if (!context)
        return;
    monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor)
        return;
    // The filter is set before receiving starts, so that events of other subsystems are not
    // queued.
    udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr);
    if (udev_monitor_enable_receiving(monitor) < 0) {
        udev_monitor_unref(monitor);
        monitor = nullptr;
        return;
    }
    notifier = new QSocketNotifier(udev_monitor_get_fd(monitor), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &UdevDeviceSource::readMonitor);
}

UdevDeviceSource::~UdevDeviceSource()
{
    // The notifier must go before the monitor, whose last unref closes the descriptor it watches.
    // Left to QObject's child cleanup, it would be deleted only after this body.
    delete notifier;
    if (monitor)
        udev_monitor_unref(monitor);
    if (context)
        udev_unref(context);
}

QList<UsbTtyDevice> UdevDeviceSource::presentDevices()
{
    QList<UsbTtyDevice> devices;
    if (!context)
        return devices;
    udev_enumerate *enumerate = udev_enumerate_new(context);
    if (!enumerate)
        return devices;
    udev_enumerate_add_match_subsystem(enumerate, "tty");
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry *entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
    {
        udev_device *tty = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
        if (!tty)
            continue;
        UsbTtyDevice device;
        if (describeTty(tty, device))
            devices.append(device);
        udev_device_unref(tty);
    }
    udev_enumerate_unref(enumerate);
    return devices;
}

void UdevDeviceSource::readMonitor()
{
    udev_device *tty = udev_monitor_receive_device(monitor);
    if (!tty)
        return;
    const QString action = QString::fromLatin1(udev_device_get_action(tty));
    UsbTtyDevice device;
    // An added tty is announced only when it has a USB device above it. A removal is passed on for
    // any tty, as the ids may no longer be readable by then; receivers match the path against the
    // instanceId they know.
    if (action == "add" && describeTty(tty, device))
        emit deviceArrived(device);
    else if (action == "remove")
        emit deviceRemoved(QString::fromUtf8(udev_device_get_devpath(tty)));
    udev_device_unref(tty);
}
