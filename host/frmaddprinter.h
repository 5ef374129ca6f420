#pragma once
// The modal port chooser: the serial ports without a panel (add mode), or the panels free to take a G-code
// file (select mode), refreshed every 500 ms in place so the user's current row stays.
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

    // Column 0 of the current row; empty without one.
    QString selectedPort() const;
    void refreshPorts();

    const bool selectMode;
    Ui::FrmAddPrinter *ui;

public slots:
    void onTimer();
    void on_tree_itemSelectionChanged();

private:
    FrmMain *mainWindow;
};
