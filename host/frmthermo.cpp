/*
 * Drives a popup whose boxes start from a snapshot of the printer's state and whose buttons turn
 * box values into G-code lines for panel->sendCommand. Head and bed pass one limit check, the fan
 * a percent conversion. The Off slots write a box and then call the matching Set slot, so a
 * command has one way out. A 100 ms timer keeps the fan button's caption in step with its box.
 */
#include "host/frmthermo.h"

#include "host/hostutils.h"
#include "host/printer.h"
#include "ui_frmthermo.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QTimer>
#include <cmath>
#include <utility>

// Adding 0.5 before floor rounds to the nearest step: 50 gives 127.5 and so 128, and
// fanValueToPercent brings 128 (50.2) back to 50.
int fanPercentToValue(int percent)
{
    return int(std::floor(float(percent) * 255.0f / 100.0f + 0.5f));
}

int fanValueToPercent(int value)
{
    return int(std::floor(float(value) * 100.0f / 255.0f + 0.5f));
}

bool isPlainReturn(QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // The text form compares key and modifiers at once: Ctrl+Return reads differently, and so does
    // the keypad's Enter.
    return QKeySequence(key->key() | int(key->modifiers())).toString(QKeySequence::NativeText) == "Return";
}

FrmThermo::FrmThermo(QWidget *parentButton, Printer *panel)
    : QDialog(parentButton, Qt::Popup), ui(new Ui::FrmThermo), panel(panel)
{
    ui->setupUi(this);
    fitPopupBelow(this, parentButton);
    loadFromPrinter();
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &FrmThermo::onTimer);
    timer->start(100);
    // Called once by hand so that the fan button is right before the first tick.
    onTimer();
    for (QWidget *w : {ui->eHead, ui->eBed, ui->eFan})
        w->installEventFilter(this);
    // A caption that said a limit is itself again once the number changes.
    for (const auto &[box, caption] : {std::pair(ui->eHead, ui->label_2), std::pair(ui->eBed, ui->label)})
        connect(box, qOverload<int>(&QSpinBox::valueChanged), caption,
                [caption = caption, text = caption->text()] { caption->setText(text); });
}

FrmThermo::~FrmThermo()
{
    postLeftButtonRelease(parent());
    delete ui;
}

void FrmThermo::loadFromPrinter()
{
    const SimulatedPrinter printer = panel->link.snapshot().printer;
    ui->eBed->setValue(int(printer.bedTarget));
    ui->eHead->setValue(int(printer.headTarget));
    ui->eFan->setValue(fanValueToPercent(printer.fan));
    ui->chBypassHeatCommands->setChecked(panel->link.bypassHeatCommands());
    ui->chBypassFanCommands->setChecked(panel->link.bypassFanCommands());
}

void FrmThermo::onTimer()
{
    ui->bFanOff->setText(ui->eFan->value() == 0 ? "On" : "Off");
}

void FrmThermo::sendTarget(const char *command, QSpinBox *box, int max, QLabel *caption)
{
    if (box->value() > max) {
        caption->setText("<font color=red>At most " + QString::number(max) + " °C</font>");
        return;
    }
    panel->sendCommand(command + QString::number(box->value()));
}

void FrmThermo::on_bHeadSet_clicked()
{
    sendTarget("M104 S", ui->eHead, maxHeadTarget, ui->label_2);
}

void FrmThermo::on_bHeadOff_clicked()
{
    // A changed value also restores a caption that showed the limit, before the 0 goes out.
    ui->eHead->setValue(0);
    on_bHeadSet_clicked();
}

void FrmThermo::on_bBedSet_clicked()
{
    sendTarget("M140 S", ui->eBed, maxBedTarget, ui->label);
}

void FrmThermo::on_bBedOff_clicked()
{
    ui->eBed->setValue(0);
    on_bBedSet_clicked();
}

void FrmThermo::on_bFanSet_clicked()
{
    panel->sendCommand("M106 S" + QString::number(fanPercentToValue(ui->eFan->value())));
}

void FrmThermo::on_bFanOff_clicked()
{
    // The caption decides: at 40 percent it reads Off and M106 S0 is sent, at 0 it reads On and
    // M106 S255 is sent.
    ui->eFan->setValue(ui->bFanOff->text() == "Off" ? 0 : 100);
    on_bFanSet_clicked();
}

// Runs on clicked, which setChecked in loadFromPrinter does not emit, so loading does not write
// the filter back.
void FrmThermo::on_chBypassHeatCommands_clicked()
{
    panel->link.setBypassHeatCommands(ui->chBypassHeatCommands->isChecked());
}

void FrmThermo::on_chBypassFanCommands_clicked()
{
    panel->link.setBypassFanCommands(ui->chBypassFanCommands->isChecked());
}

bool FrmThermo::eventFilter(QObject *watched, QEvent *event)
{
    if (isPlainReturn(event)) {
        const std::pair<QObject *, QAbstractButton *> sets[] = {
            {ui->eBed, ui->bBedSet}, {ui->eHead, ui->bHeadSet}, {ui->eFan, ui->bFanSet}};
        for (const auto &[edit, button] : sets)
            if (watched == edit) {
                button->click();
                // The key ends here and does not reach the dialog's own Return handling.
                return true;
            }
    }
    return QDialog::eventFilter(watched, event);
}
