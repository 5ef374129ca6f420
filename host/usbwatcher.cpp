/*
 * Keeps a fixed table of slots for the devices whose hardware id begins with one of two prefixes.
 * startWatching connects the source's signals and sends the devices already present through
 * addDevice, the way later arrivals take too; removeDevice frees a slot by instance id. The
 * queries read the table as it stands, so they find nothing before startWatching.
 */
#include "host/usbwatcher.h"

const QString printerIdPrefix = QStringLiteral("USB\\VID_04D8&PID_000A");
const QString bootLoaderIdPrefix = QStringLiteral("USB\\VID_03EB&PID_6124");

UsbDeviceWatcher::UsbDeviceWatcher(std::unique_ptr<UsbDeviceSource> deviceSource, QObject *parent)
    : QObject(parent), source(std::move(deviceSource))
{
}

void UsbDeviceWatcher::startWatching()
{
    // A second run would connect the signals again and enter the present devices twice.
    if (watching)
        return;
    watching = true;
    connect(source.get(), &UsbDeviceSource::deviceArrived, this, &UsbDeviceWatcher::addDevice);
    connect(source.get(), &UsbDeviceSource::deviceRemoved, this, &UsbDeviceWatcher::removeDevice);
    for (const UsbTtyDevice &device : source->presentDevices())
        addDevice(device);
}

QSet<QString> UsbDeviceWatcher::portsWithPrefix(const QString &prefix) const
{
    QSet<QString> ports;
    for (const UsbDeviceSlot &slot : deviceSlots) {
        if (slot.used && slot.hardwareId.startsWith(prefix))
            ports.insert(slot.portName);
    }
    return ports;
}

QString UsbDeviceWatcher::locationOfPort(const QString &port) const
{
    // The first match in slot order, which need not be arrival order once a freed slot is reused.
    for (const UsbDeviceSlot &slot : deviceSlots) {
        if (slot.used && slot.portName == port)
            return slot.location;
    }
    return {};
}

void UsbDeviceWatcher::addDevice(const UsbTtyDevice &device)
{
    if (!device.hardwareId.startsWith(printerIdPrefix) && !device.hardwareId.startsWith(bootLoaderIdPrefix))
        return;
    for (UsbDeviceSlot &slot : deviceSlots) {
        if (!slot.used) {
            slot = {true, device.portName, device.instanceId, device.hardwareId, device.location};
            emit changed();
            return;
        }
    }
    // All slots in use: the device is not picked up unless it arrives again.
}

void UsbDeviceWatcher::removeDevice(const QString &instanceId)
{
    for (UsbDeviceSlot &slot : deviceSlots) {
        if (slot.used && slot.instanceId == instanceId) {
            // Only the flag is cleared; the old texts stay, so readers have to test it first.
            slot.used = false;
            emit changed();
            return;
        }
    }
}
