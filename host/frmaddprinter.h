#pragma once
// The modal port chooser: the serial ports without a panel (add mode), or the panels free to take a G-code
// file (select mode), refreshed every 500 ms in place so the user's current row stays. In add mode a device path
// may be typed instead, for a port the system's list does not hold (a pseudo-terminal, a link under /dev/serial).
#include <QDialog>
#include <QString>

class FrmMain;
namespace Ui {
class FrmAddPrinter;
}

class FrmAddPrinter : public QDialog
{
    Q_OBJECT

public:
    FrmAddPrinter(FrmMain *mainWindow, bool selectMode);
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
    FrmMain *mainWindow;
};
