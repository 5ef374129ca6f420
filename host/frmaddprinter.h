#pragma once
// The modal port chooser: the serial ports without a panel (add mode), or the panels free to take a G-code
// file (select mode), refreshed every 500 ms in place so the user's current row stays. In add mode a device path
// may be typed instead, for a port the system's list does not hold (a pseudo-terminal, a link under /dev/serial).
#include "host/serialports.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

// What the port chooser asks of the window it serves, on every refresh. The host's main window derives from it.
class PortChooserHost
{
public:
    virtual ~PortChooserHost() = default;

    // The system's serial ports, the busy ones too, in the system's order.
    virtual QList<SerialPortEntry> availablePorts() const = 0;
    // The ports of the panels that can take a G-code file now: what select mode offers.
    virtual QStringList freePrinterPortNames() const = 0;
    // A panel stands for the port, whatever the case of its name: add mode leaves it out.
    virtual bool hasPanelForPort(const QString &port) const = 0;
    // Exact comparison with the ports of the detected printers and boot loaders: such rows show the maker.
    virtual bool isPrinterPort(const QString &port) const = 0;
    virtual bool isUpdateModePort(const QString &port) const = 0;
};

namespace Ui {
class FrmAddPrinter;
}

class FrmAddPrinter : public QDialog
{
    Q_OBJECT

public:
    // The host is asked for the ports on every refresh and outlives the dialog.
    FrmAddPrinter(QWidget *parent, const PortChooserHost &host, bool selectMode);
    ~FrmAddPrinter() override;

    // The typed device path when there is one (add mode), else column 0 of the current row; empty without either.
    QString selectedPort() const;
    // Refuses, with the reason in a message box, a typed path that names no character device.
    void accept() override;
    void refreshPorts();

    const bool selectMode;
    Ui::FrmAddPrinter *ui;

public slots:
    void onTimer();
    void on_tree_itemSelectionChanged();
    void on_ePath_textChanged();

private:
    QString typedPath() const; // empty in select mode
    // Each column as wide as its texts, within its share of the dialog.
    void fitColumns();
    const PortChooserHost &host;
};
