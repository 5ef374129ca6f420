/*
 * Shows the speed and extrude factors kept in the panel and sends them as M220 and M221. A Set
 * slot stores the box's value in the panel before it sends, so the next popup opens with it; a
 * Reset slot writes 100 and goes through the same Set slot. Return in a box clicks its Set button.
 */
#include "host/frmtweak.h"

#include "host/frmthermo.h"
#include "host/hostutils.h"
#include "host/printer.h"
#include "ui_frmtweak.h"

FrmTweak::FrmTweak(QWidget *parentButton, Printer *panel)
    : QDialog(parentButton, Qt::Popup), ui(new Ui::FrmTweak), panel(panel)
{
    ui->setupUi(this);
    fitPopupBelow(this, parentButton);
    ui->eSpeedFactor->setValue(panel->speedFactor);
    ui->eExtrudeFactor->setValue(panel->extrudeFactor);
    for (QWidget *w : {ui->eSpeedFactor, ui->eExtrudeFactor})
        w->installEventFilter(this);
}

FrmTweak::~FrmTweak()
{
    postLeftButtonRelease(parent());
    delete ui;
}

void FrmTweak::on_bSpeedFactorSet_clicked()
{
    panel->speedFactor = ui->eSpeedFactor->value();
    panel->sendCommand("M220 S" + QString::number(panel->speedFactor));
}

void FrmTweak::on_bSpeedFactorReset_clicked()
{
    ui->eSpeedFactor->setValue(100);
    on_bSpeedFactorSet_clicked();
}

void FrmTweak::on_bExtrudeFactorSet_clicked()
{
    panel->extrudeFactor = ui->eExtrudeFactor->value();
    panel->sendCommand("M221 S" + QString::number(panel->extrudeFactor));
}

void FrmTweak::on_bExtrudeFactorReset_clicked()
{
    ui->eExtrudeFactor->setValue(100);
    on_bExtrudeFactorSet_clicked();
}

bool FrmTweak::eventFilter(QObject *watched, QEvent *event)
{
    if (isPlainReturn(event)) {
        // Stays null when the event comes from another object, which then gets the dialog's
        // default handling.
        QAbstractButton *button = watched == ui->eSpeedFactor     ? ui->bSpeedFactorSet
                                  : watched == ui->eExtrudeFactor ? ui->bExtrudeFactorSet
                                                                  : nullptr;
        if (button) {
            button->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
