#include "slicer/dialogs/frmslicersimple.h"

#include "common/widgetstate.h"
#include "slicer/dialogs/dialogsize.h"
#include "slicer/dialogs/slicerhost.h"
#include "slicer/model/project.h"
#include "slicer/model/slicerparams.h"
#include "ui_frmslicersimple.h"

namespace {

// Supports as the easy dialog generates them: columns 1.8 mm apart below faces steeper than 85 degrees.
const float supportSpacing = 1.8f;
const float supportAngle = 85.0f;

} // namespace

FrmSlicerSimple::FrmSlicerSimple(QWidget *parent) : SlicingDialog(parent), ui(new Ui::FrmSlicerSimple)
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

void FrmSlicerSimple::on_bSwitchToExpert_clicked()
{
    switchToExpert = true;
    reject();
}

void FrmSlicerSimple::on_bSlice_clicked()
{
    if (ui->chSupport->isChecked()) {
        // Generating replaces every column, those placed by hand too: as an undo step they can be had back.
        frmMain->currentProject().generateSupports(
            supportOptions(supportSpacing, supportAngle, chosenParams(), frmMain->sliceWorkArea()), [] {});
        frmMain->recordUndoStep("Supports generated");
    }
    // The window gets its own parameters back however the slice ends: the expert dialog shows them next time.
    const SlicerParams own = frmMain->params();
    frmMain->params() = chosenParams();
    try {
        sliceAndClose(frmMain, ui->progressBar);
    } catch (...) {
        frmMain->params() = own;
        throw;
    }
    frmMain->params() = own;
}
