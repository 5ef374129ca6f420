/*
 * Runs a small height prompt whose label doubles as the error line: a refused entry replaces its
 * caption, and the next edit restores it.
 */
#include "host/frmsetz.h"

#include "host/hostutils.h"
#include "ui_frmsetz.h"

FrmSetZ::FrmSetZ(QWidget *parentButton, float z) : QDialog(parentButton, Qt::Popup), ui(new Ui::FrmSetZ)
{
    ui->setupUi(this);
    fitPopupBelow(this, parentButton);
    ui->eZ->setValue(z);
    ui->eZ->setFocus();
    // Saved before a refusal can overwrite the label.
    const QString caption = ui->label->text();
    connect(ui->eZ, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this, caption] { ui->label->setText(caption); });
}

FrmSetZ::~FrmSetZ()
{
    postLeftButtonRelease(parent());
    delete ui;
}

float FrmSetZ::value() const
{
    return float(ui->eZ->value());
}

void FrmSetZ::on_bGo_clicked()
{
    // The box itself accepts more: 200 passes, 200.001 is refused.
    if (ui->eZ->value() > maxSetZ) {
        ui->label->setText("<font color=red>At most " + QString::number(maxSetZ) + " mm</font>");
        return;
    }
    accept();
}
