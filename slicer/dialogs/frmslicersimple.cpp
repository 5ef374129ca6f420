#include "slicer/dialogs/frmslicersimple.h"

#include "common/widgetstate.h"
#include "slicer/dialogs/dialogsize.h"
#include "slicer/dialogs/slicerhost.h"
#include "slicer/model/project.h"
#include "slicer/model/slicerparams.h"
#include "ui_frmslicersimple.h"

#include <QCloseEvent>
#include <QCoreApplication>

namespace {

// Supports as the easy dialog generates them: columns 1.8 mm apart below faces steeper than 85 degrees.
const float supportSpacing = 1.8f;
const float supportAngle = 85.0f;

} // namespace

FrmSlicerSimple::FrmSlicerSimple(QWidget *parent) : QDialog(parent), ui(new Ui::FrmSlicerSimple)
{
    ui->setupUi(this);
    checkDialogSize(this);
    restoreWidgets(persistedWidgets());
}

FrmSlicerSimple::~FrmSlicerSimple()
{
    saveWidgets(persistedWidgets());
    delete ui;
}

QList<QWidget *> FrmSlicerSimple::persistedWidgets() const
{
    return {ui->rbHigh, ui->rbMedium, ui->rbLow, ui->rbPLA, ui->rbABS, ui->chSupport};
}

SlicerParams FrmSlicerSimple::chosenParams() const
{
    SlicerParams p;
    if (ui->rbHigh->isChecked())
        p.LayerHeight = 0.1f;
    if (ui->rbMedium->isChecked())
        p.LayerHeight = 0.2f;
    if (ui->rbLow->isChecked())
        p.LayerHeight = 0.3f;
    p.FirstLayerHeight = p.LayerHeight;
    if (ui->rbPLA->isChecked()) {
        p.HeadTempEnabled = true;
        p.HeadTemp = 220;
        p.BedTempEnabled = true;
        p.BedTemp = 60;
    }
    if (ui->rbABS->isChecked()) {
        p.HeadTempEnabled = true;
        p.HeadTemp = 230;
        p.BedTempEnabled = true;
        p.BedTemp = 110;
    }
    return p;
}

void FrmSlicerSimple::reject()
{
    if (!busy)
        QDialog::reject();
}

void FrmSlicerSimple::closeEvent(QCloseEvent *e)
{
    if (busy)
        e->ignore();
    else
        QDialog::closeEvent(e);
}

void FrmSlicerSimple::on_bSwitchToExpert_clicked()
{
    switchToExpert = true;
    reject();
}

void FrmSlicerSimple::on_bSlice_clicked()
{
    setEnabled(false);
    const SlicerParams own = frmMain->params();
    // Whichever way the run ends, the window gets its own parameters back and the dialog its input.
    auto restore = [&] {
        busy = false;
        frmMain->params() = own;
        setEnabled(true);
    };
    try {
        if (ui->chSupport->isChecked()) {
            // Generating replaces every column, those placed by hand too: as an undo step they can be had back.
            frmMain->currentProject().generateSupports(supportSpacing, supportAngle, [] {});
            frmMain->recordUndoStep("Supports generated");
        }
        frmMain->params() = chosenParams();
        busy = true;
        frmMain->sliceNow(
            [this](int percent, const QByteArray &) {
                ui->progressBar->setValue(percent);
                QCoreApplication::processEvents();
            },
            true);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    accept();
    frmMain->markSlicedInDialog();
}
