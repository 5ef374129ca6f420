// Printer discovery on a scripted device source: panels follow printers and their boot loaders by USB
// location; the add dialog lists the ports.
#include "common/platform/usbdevices.h"
#include "host/frmaddprinter.h"
#include "host/hostresources.h"
#include "host/usbwatcher.h"
#include "tests/common/waituntil.h"
#include "tests/host/hostfakes.h"
#include "tests/host/simprinter.h"
#include "ui_frmaddprinter.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace test_discovery {

// The first two ids set the kind a panel gets: a device with printerId shows as PrinterPort, one
// with bootLoaderId as UpdateModePort.
const QString printerId = "USB\\VID_04D8&PID_000A\\0001";
const QString bootLoaderId = "USB\\VID_03EB&PID_6124\\0001";
// The default location in device(), so a printer and a boot loader made without one sit at the
// same USB place. Tests that want separate panels must pass another location.
const QString place = "/devices/pci0000:00/usb1/1-2";

// The instance comes before the location here, unlike in UsbTtyDevice, so that the location can be
// left out. The instance tells one plugging-in from another, even under the same port name.
UsbTtyDevice device(const QString &port, const QString &id, const QString &instance, const QString &location = place)
{
    return {port, id, location, instance};
}

TEST(Discovery, PrinterAndBootLoaderShareOnePanel)
{
    // The boot loader may come up under a new port name or under the one the printer just had.
    // Both must end in the same panel.
    for (const QString bootPort : {"ttyACM1", "ttyACM0"}) {
        Discovery host;
        FrmMain &w = *host.window;
        const UsbTtyDevice printer = device("ttyACM0", printerId, "/tty/a0");
        host.plug(printer);
        w.onTimer();
        ASSERT_EQ(w.panels.size(), 1);
        Printer *panel = w.panels[0];
        EXPECT_EQ(panel->kind, PrinterPort);
        EXPECT_EQ(panel->location, place);

        host.unplug(printer);
        host.plug(device(bootPort, bootLoaderId, "/tty/boot"));
        w.onTimer();
        ASSERT_EQ(w.panels.size(), 1) << bootPort.toStdString();
        // Compares the pointer: a panel closed and made anew for the port would have the right
        // count and kind and still fail here.
        EXPECT_EQ(w.panels[0], panel);
        EXPECT_EQ(panel->kind, UpdateModePort);
        EXPECT_EQ(panel->portName(), bootPort);

        host.unplug(device(bootPort, bootLoaderId, "/tty/boot"));
        // The printer returns under a new instance, so the panel has to be found again without
        // relying on the old one.
        host.plug(device("ttyACM0", printerId, "/tty/a0-again"));
        w.onTimer();
        ASSERT_EQ(w.panels.size(), 1);
        EXPECT_EQ(panel->kind, PrinterPort);
        EXPECT_EQ(panel->portName(), "ttyACM0");
    }
}

TEST(Discovery, UnpluggedPrinterShowsDisconnectedAndReconnects)
{
    SimPrinter sim;
    Discovery host;
    FrmMain &w = *host.window;
    // The simulator's terminal stands for the printer's port.
    const UsbTtyDevice printer = device(sim.path, printerId, "/tty/sim");
    host.plug(printer);
    w.onTimer();
    ASSERT_EQ(w.panels.size(), 1);
    Printer *panel = w.panels[0];
    // The link goes online in its own time, so this waits. The disconnect further down is checked
    // right after onTimer, without a wait.
    ASSERT_TRUE(waitUntil([&] { return panel->isOnline(); }));
    host.unplug(printer);
    w.onTimer();
    EXPECT_EQ(panel->link.snapshot().error, "Disconnected");
    EXPECT_FALSE(panel->devicePresent);
    host.plug(printer);
    w.onTimer();
    // The panel outlives the lost port and is used again, so pointers to it stay valid across the
    // unplugging.
    ASSERT_EQ(w.panels.size(), 1);
    EXPECT_EQ(w.panels[0], panel);
    EXPECT_TRUE(waitUntil([&] { return panel->isOnline(); })) << "asked to reconnect";
}

TEST(Discovery, VanishedBootLoaderClosesAfterFiftyUpdates)
{
    // Away for 30 updates, then either back or not. By update 60 the missing one has passed the
    // limit of 50 and its panel is gone; the returned one keeps its panel, so the count must not
    // run on after the return.
    for (const bool returns : {false, true}) {
        Discovery host;
        FrmMain &w = *host.window;
        const UsbTtyDevice boot = device("ttyACM1", bootLoaderId, "/tty/boot");
        host.plug(boot);
        w.onTimer();
        ASSERT_EQ(w.panels.size(), 1);
        host.unplug(boot);
        for (int tick = 1; tick <= 30; ++tick)
            w.onTimer();
        if (returns)
            host.plug(boot);
        for (int tick = 31; tick <= 60; ++tick)
            w.onTimer();
        EXPECT_EQ(w.panels.size(), returns ? 1 : 0) << returns;
    }
    // The exact limit: the loop makes 49 updates and the panel is still there, and the single
    // onTimer after it is the fiftieth, which closes it.
    Discovery host;
    FrmMain &w = *host.window;
    host.plug(device("ttyACM1", bootLoaderId, "/tty/boot"));
    w.onTimer();
    host.unplug(device("ttyACM1", bootLoaderId, "/tty/boot"));
    for (int tick = 1; tick < 50; ++tick)
        w.onTimer();
    EXPECT_EQ(w.panels.size(), 1);
    w.onTimer();
    EXPECT_TRUE(w.panels.isEmpty());
}

TEST(Discovery, ChangeWhileAddDialogIsOpenWaits)
{
    Discovery host;
    FrmMain &w = *host.window;
    // The flag alone stands for the open dialog. The change arrives while it is set, and clearing
    // it does not make up for the panel that was held back: a plain timer update adds none.
    w.addDialogOpen = true;
    host.plug(device("ttyACM0", printerId, "/tty/a0"));
    w.addDialogOpen = false;
    w.onTimer();
    EXPECT_TRUE(w.panels.isEmpty());
    EXPECT_TRUE(w.isPrinterPort("ttyACM0")) << "the sets follow all the same";
    // Detecting by hand works from the port sets, which were kept up to date, so it brings the
    // panel without a new device change.
    w.on_actionDetectPylmars_triggered();
    EXPECT_EQ(w.panels.size(), 1);

    Discovery next;
    next.window->addDialogOpen = true;
    next.plug(device("ttyACM0", printerId, "/tty/a0"));
    next.window->addDialogOpen = false;
    // This change names only ttyACM3, yet ttyACM0 gets its panel too: an update goes over all
    // known devices, not just the new one. The other location keeps the two from sharing a panel.
    next.plug(device("ttyACM3", printerId, "/tty/a3", "/devices/usb1/1-3"));
    next.window->onTimer();
    EXPECT_EQ(next.window->panels.size(), 2) << "the next change brings both";
}

TEST(Discovery, PortNamesCompareExactlyPanelsIgnoreCase)
{
    Discovery host;
    FrmMain &w = *host.window;
    host.plug(device("ttyACM0", printerId, "/tty/a0"));
    host.plug(device("ttyUSB0", "USB\\VID_1234&PID_5678", "/tty/u0"));
    w.onTimer();
    ASSERT_EQ(w.panels.size(), 1) << "other ids are no printers";
    // Looking up a panel ignores case, while the port sets below need the exact name.
    EXPECT_EQ(w.findPrinterByPort("TTYACM0"), w.panels[0]);
    EXPECT_FALSE(w.isPrinterPort("TTYACM0"));
    EXPECT_TRUE(w.isPrinterPort("ttyACM0"));
    EXPECT_FALSE(w.isUpdateModePort("ttyACM0"));
    EXPECT_EQ(w.portKind("ttyUSB0"), OtherPort);
}

TEST(Discovery, PortNamesByKindInListOrder)
{
    Discovery host;
    FrmMain &w = *host.window;
    host.plug(device("ttyACM0", printerId, "/tty/a0"));
    host.plug(device("ttyACM1", bootLoaderId, "/tty/b1", "/usb/other"));
    host.ports->add("ttyS0");
    // Put in front to show that names come in the list's order, not sorted or grouped by kind. The
    // list ends up as ttyS1, ttyACM0, ttyACM1, ttyS0, ttyACM2.
    host.ports->ports.prepend({"ttyS1", "Serial", "Acme", "", true}); // held by another program
    host.plug(device("ttyACM2", printerId, "/tty/a2", "/usb/third"));
    // The last entry is ttyACM2, plugged just above, so one printer and one other port are busy.
    host.ports->ports.last().busy = true;
    const struct
    {
        // Kinds add ports and SkipBusy only takes away: Printers with Others gives four names, and
        // SkipBusy drops ttyS1 and ttyACM2 from them. SkipBusy alone picks no kind and so gives
        // nothing.
        PortFilters filter;
        QStringList names;
    } cases[] = {
        {{}, {}},
        {PortFilter::Printers, {"ttyACM0", "ttyACM2"}},
        {PortFilter::UpdateMode, {"ttyACM1"}},
        {PortFilter::Others, {"ttyS1", "ttyS0"}},
        {PortFilter::Printers | PortFilter::Others, {"ttyS1", "ttyACM0", "ttyS0", "ttyACM2"}},
        {PortFilter::Printers | PortFilter::UpdateMode | PortFilter::Others,
         {"ttyS1", "ttyACM0", "ttyACM1", "ttyS0", "ttyACM2"}},
        {PortFilter::Printers | PortFilter::Others | PortFilter::SkipBusy, {"ttyACM0", "ttyS0"}},
        {PortFilter::SkipBusy, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(w.portNamesByKind(c.filter), c.names) << int(c.filter);
}

TEST(UsbDeviceWatcherTable, KeepsAtMost128Devices)
{
    auto source = std::make_unique<ScriptedUsbSource>();
    // The watcher takes ownership of the source; this pointer is for scripting it and is good only
    // while the watcher lives.
    ScriptedUsbSource *usb = source.get();
    UsbDeviceWatcher watcher(std::move(source));
    watcher.startWatching();
    // Runs to slotCount inclusive, so 129 devices are plugged, numbers 0 to 128, and the last
    // finds no slot.
    for (int i = 0; i <= UsbDeviceWatcher::slotCount; ++i) {
        const QString n = QString::number(i);
        usb->plug(device("ttyACM" + n, printerId, "/tty/" + n, "/usb/" + n));
    }
    const QSet<QString> ports = watcher.portsWithPrefix(printerIdPrefix);
    EXPECT_EQ(ports.size(), 128);
    EXPECT_FALSE(ports.contains("ttyACM128"));
    // Unplugging goes by instance and frees the slot of ttyACM5, whose location then reads as
    // empty.
    usb->unplug("/tty/5");
    usb->plug(device("ttyACM128", printerId, "/tty/128", "/usb/128"));
    EXPECT_TRUE(watcher.portsWithPrefix(printerIdPrefix).contains("ttyACM128")) << "a freed slot takes it";
    EXPECT_EQ(watcher.locationOfPort("ttyACM128"), "/usb/128");
    EXPECT_EQ(watcher.locationOfPort("ttyACM5"), "");
}

TEST(UdevDeviceSource, EnumeratesTheSystemsTtys)
{
    UdevDeviceSource source;
    // Reads the machine's real devices, so only their form is checked. With none attached the loop
    // has nothing to check and the test passes.
    for (const UsbTtyDevice &d : source.presentDevices()) {
        EXPECT_TRUE(d.hardwareId.startsWith("USB\\VID_")) << d.hardwareId.toStdString();
        EXPECT_FALSE(d.portName.isEmpty());
        EXPECT_FALSE(d.location.isEmpty());
    }
}

TEST(FrmAddPrinter, ListsPortsWithoutPanel)
{
    Discovery host;
    FrmMain &w = *host.window;
    {
        FrmAddPrinter empty(&w, w, false);
        EXPECT_EQ(empty.ui->tree->topLevelItemCount(), 0);
        EXPECT_FALSE(empty.ui->buttonBox->buttons().first()->isEnabled());
    }
    for (const char *name : {"ttyFAKE1", "ttyFAKE2", "ttyFAKE3"})
        host.ports->add(name, "Serial", "Acme");
    // Made in capitals on purpose: ttyFAKE2 must be left out of the dialog though the panel's name
    // differs in case.
    w.panelForPort("TTYFAKE2");
    FrmAddPrinter dialog(&w, w, false);
    QTreeWidget *tree = dialog.ui->tree;
    EXPECT_EQ(dialog.windowTitle(), "Add a printer");
    EXPECT_EQ(dialog.ui->label->text(), "Select a SerialPort to open!");
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    const QStringList rows[] = {{"ttyFAKE1", "Serial", "Acme", "SN-ttyFAKE1"},
                                {"ttyFAKE3", "Serial", "Acme", "SN-ttyFAKE3"}};
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(tree->topLevelItem(r)->text(c), rows[r][c]) << r << "," << c;
    }
    // Nothing was chosen yet, so this is the dialog's own first choice, the last row.
    EXPECT_EQ(dialog.selectedPort(), "ttyFAKE3");
    EXPECT_TRUE(dialog.ui->buttonBox->buttons().first()->isEnabled());

    // The open dialog has to notice the new port by itself. The first row is made current
    // beforehand to show that the refresh keeps the user's choice.
    host.ports->ports.prepend({"ttyFAKE0", "Adapter", "Acme", "", false});
    tree->setCurrentItem(tree->topLevelItem(0));
    ASSERT_TRUE(waitUntil([&] { return tree->topLevelItemCount() == 3; })) << tree->topLevelItemCount();
    EXPECT_EQ(tree->topLevelItem(2)->text(0), "ttyFAKE0") << "appended, though listed first";
    EXPECT_EQ(dialog.selectedPort(), "ttyFAKE1");

    emit tree->itemDoubleClicked(tree->topLevelItem(0), 0);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(FrmAddPrinter, DetectedRowsShowTheMaker)
{
    Discovery host;
    host.plug(device("ttyACM0", printerId, "/tty/a0"));
    host.plug(device("ttyACM1", bootLoaderId, "/tty/b1", "/usb/other"));
    // No timer update ran, so neither port has a panel and both are listed.
    FrmAddPrinter dialog(host.window.get(), *host.window, false);
    QTreeWidget *tree = dialog.ui->tree;
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(1), "Pylmar");
    EXPECT_EQ(tree->topLevelItem(0)->text(2), "Orvanti Ltd.");
    EXPECT_EQ(tree->topLevelItem(1)->text(1), "Pylmar(FW opdate mode)");
    EXPECT_EQ(tree->topLevelItem(1)->text(2), "Orvanti Ltd.");
    EXPECT_EQ(tree->topLevelItem(1)->text(3), "SN-ttyACM1");
}

} // namespace test_discovery
