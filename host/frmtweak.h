#pragma once
// The popup under the panel's override button: the printer's speed and extrude factors, sent as set.
#include <QDialog>

class Printer;
namespace Ui {
class FrmTweak;
}

class FrmTweak : public QDialog
{
    Q_OBJECT

public:
    // Shows the factors the panel set last; the panel outlives the popup.
    FrmTweak(QWidget *parentButton, Printer *panel);
    ~FrmTweak() override;

public slots:
    void on_bSpeedFactorSet_clicked();
    void on_bSpeedFactorReset_clicked();
    void on_bExtrudeFactorSet_clicked();
    void on_bExtrudeFactorReset_clicked();

protected:
    // Return in a factor sets it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Ui::FrmTweak *ui;
    Printer *panel;
};
