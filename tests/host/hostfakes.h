#pragma once
// Stand-ins for what the host's main window takes from the machine: USB hot-plug, the port list and the
// session's keep-awake service, scripted by the tests.
#include "common/ini.h"
#include "common/platform/keepawake.h"
#include "common/platform/usbdevices.h"
#include "host/frmmain.h"
#include "host/hostresources.h"
#include "host/serialports.h"
#include "tests/support/httpserver.h"

class ScriptedUsbSource : public UsbDeviceSource
{
public:
    QList<UsbTtyDevice> present;
    QList<UsbTtyDevice> presentDevices() override { return present; }
    void plug(const UsbTtyDevice &device) { emit deviceArrived(device); }
    void unplug(const QString &instanceId) { emit deviceRemoved(instanceId); }
};

class ListedPorts : public SerialPortEnumerator
{
public:
    QList<SerialPortEntry> ports;
    QList<SerialPortEntry> availablePorts() const override { return ports; }
    void add(const QString &name, const QString &description = "USB serial", const QString &maker = "Acme")
    {
        ports.append({name, description, maker, "SN-" + name, false});
    }
};

class CountingKeepAwake : public KeepAwake
{
public:
    int calls = 0;
    void keepSystemAwake() override { ++calls; }
};

// A main window on the fakes; the fakes stay reachable through the pointers. Its version fetch asks the given
// firmware server, by default one that refuses at once.
struct TestHost
{
    explicit TestHost(const QString &firmwareServer = refusedHttpUrl(QString()))
    {
        Ini::setString("firmwareServer", firmwareServer);
        HostServices services;
        auto source = std::make_unique<ScriptedUsbSource>();
        auto listed = std::make_unique<ListedPorts>();
        auto awake = std::make_unique<CountingKeepAwake>();
        usb = source.get();
        ports = listed.get();
        keepAwake = awake.get();
        services.usb = std::move(source);
        services.ports = std::move(listed);
        services.keepAwake = std::move(awake);
        window = std::make_unique<FrmMain>(std::move(services));
    }
    ScriptedUsbSource *usb;
    ListedPorts *ports;
    CountingKeepAwake *keepAwake;
    std::unique_ptr<FrmMain> window;
};

// A started window with its ports listed as the devices arrive.
struct Discovery : TestHost
{
    explicit Discovery(const QString &firmwareServer = refusedHttpUrl(QString())) : TestHost(firmwareServer)
    {
        initHostResources();
        window->startWatching();
        window->onTimer();
    }
    void plug(const UsbTtyDevice &d)
    {
        ports->add(d.portName);
        usb->plug(d);
    }
    void unplug(const UsbTtyDevice &d)
    {
        for (int i = ports->ports.size() - 1; i >= 0; --i) {
            if (ports->ports[i].name == d.portName)
                ports->ports.removeAt(i);
        }
        usb->unplug(d.instanceId);
    }
};
