/*
 * Turns a few radio buttons and a check box into complete slicing parameters and slices with them.
 * Two small tables pair each button with its values and are read both ways: withChoices copies the
 * checked button's values into a set of parameters, and showChoicesOf checks the button whose
 * values the parameters hold. Slicing first settles the project's support columns, then lends the
 * window a temporary set of parameters and afterwards puts its own back with the choices added.
 * Settling and slicing both go through frmMain, so it must be set before the dialog runs.
 */
#include "slicer/dialogs/frmslicersimple.h"

#include "common/widgetstate.h"
#include "slicer/dialogs/dialogsize.h"
#include "slicer/dialogs/slicerhost.h"
#include "slicer/model/project.h"
#include "slicer/model/slicerparams.h"
#include "ui_frmslicersimple.h"

#include <QMessageBox>

#include <array>
#include <cmath>

namespace {

// Supports as the easy dialog generates them: columns 1.8 mm apart below faces steeper than 85 degrees.
const float supportSpacing = 1.8f;
const float supportAngle = 85.0f;

struct Quality
{
    QRadioButton *button;
    float layerHeight;
};

struct Material
{
    QRadioButton *button;
    int headTemp;
    int bedTemp;
};

// The choices' buttons with the values they set.
std::array<Quality, 3> qualities(const Ui::FrmSlicerSimple *ui)
{
    return {{{ui->rbHigh, 0.1f}, {ui->rbMedium, 0.2f}, {ui->rbLow, 0.3f}}};
}

std::array<Material, 2> materials(const Ui::FrmSlicerSimple *ui)
{
    return {{{ui->rbPLA, 220, 60}, {ui->rbABS, 230, 110}}};
}

// The callers ask only with a positive count: 1 gives "1 support column", 3 gives "3 support
// columns".
QString columnCount(int n)
{
    return n == 1 ? QString("1 support column") : QString("%1 support columns").arg(n);
}

} // namespace

FrmSlicerSimple::FrmSlicerSimple(QWidget *parent) : SlicingDialog(parent), ui(new Ui::FrmSlicerSimple)
{
    ui->setupUi(this);
    checkDialogSize(this);
    // The stored choices can go in only once setupUi has made the widgets. The first showEvent may
    // still overrule them with the window's parameters.
    restoreWidgets(persistedWidgets());
}

FrmSlicerSimple::~FrmSlicerSimple()
{
    // Has to come before the delete, because persistedWidgets reaches the widgets through ui.
    saveWidgets(persistedWidgets());
    delete ui;
}

QList<QWidget *> FrmSlicerSimple::persistedWidgets() const
{
    return {ui->rbHigh, ui->rbMedium, ui->rbLow, ui->rbPLA, ui->rbABS, ui->chSupport};
}

SlicerParams FrmSlicerSimple::withChoices(SlicerParams p) const
{
    for (const Quality &q : qualities(ui))
        if (q.button->isChecked())
            p.LayerHeight = q.layerHeight;
    // The first layer follows the chosen height, so Medium gives 0.2 for both, whatever p held
    // before.
    p.FirstLayerHeight = p.LayerHeight;
    for (const Material &m : materials(ui)) {
        if (m.button->isChecked()) {
            p.HeadTempEnabled = true;
            p.HeadTemp = m.headTemp;
            p.BedTempEnabled = true;
            p.BedTemp = m.bedTemp;
        }
    }
    return p;
}

void FrmSlicerSimple::showChoicesOf(const SlicerParams &p)
{
    // The tolerance absorbs float rounding, and with the choices 0.1 apart at most one can match.
    // A height of 0.25 matches none and leaves the buttons as they were.
    for (const Quality &q : qualities(ui))
        if (std::fabs(p.LayerHeight - q.layerHeight) < 1e-4f)
            q.button->setChecked(true);
    // Both temperatures must be enabled and equal: 220 with 60 checks PLA, 220 with 70 checks
    // nothing.
    for (const Material &m : materials(ui))
        if (p.HeadTempEnabled && p.HeadTemp == m.headTemp && p.BedTempEnabled && p.BedTemp == m.bedTemp)
            m.button->setChecked(true);
}

void FrmSlicerSimple::showEvent(QShowEvent *e)
{
    // The constructor is too early for this, since frmMain is set afterwards. It happens once, so
    // that showing the dialog again does not undo what the person has picked since.
    if (frmMain && !shownChoices) {
        shownChoices = true;
        showChoicesOf(frmMain->params());
    }
    SlicingDialog::showEvent(e);
}

void FrmSlicerSimple::on_bSwitchToExpert_clicked()
{
    switchToExpert = true;
    reject();
}

bool FrmSlicerSimple::settleSupports()
{
    Project &project = frmMain->currentProject();
    const int columns = project.supports.size();
    if (ui->chSupport->isChecked()) {
        if (columns > 0) {
            QMessageBox box(QMessageBox::Question, QString(),
                            QString("The project holds %1; Generate support replaces %2.")
                                .arg(columnCount(columns), columns == 1 ? "it" : "them"),
                            QMessageBox::Yes | QMessageBox::Cancel, this);
            box.setButtonText(QMessageBox::Yes, "Replace");
            box.setDefaultButton(QMessageBox::Yes);
            if (box.exec() != QMessageBox::Yes)
                return false;
        }
        // Generating replaces every column, those placed by hand too: as an undo step they can be had back.
        project.generateSupports(
            supportOptions(supportSpacing, supportAngle, withChoices(SlicerParams()), frmMain->sliceWorkArea()), [] {});
        frmMain->recordUndoStep("Supports generated");
        return true;
    }
    if (columns == 0)
        return true;
    QMessageBox box(QMessageBox::Question, QString(),
                    QString("The project holds %1, which will print. Clear %2 before slicing?")
                        .arg(columnCount(columns), columns == 1 ? "it" : "them"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.setButtonText(QMessageBox::Yes, "Clear");
    box.setButtonText(QMessageBox::No, "Print");
    box.setDefaultButton(QMessageBox::Yes);
    const int answer = box.exec();
    if (answer == QMessageBox::Yes) {
        project.supports.clear();
        project.supportsValid = false;
        frmMain->recordUndoStep("Supports cleared");
    }
    // "Print" keeps the columns and goes on; only Cancel stops the slice.
    return answer != QMessageBox::Cancel;
}

void FrmSlicerSimple::on_bSlice_clicked()
{
    // Comes before the window's parameters are touched, so a cancel or an exception here leaves
    // nothing to put back.
    if (!settleSupports())
        return;
    // The slice prints the defaults with the choices; the window keeps its own parameters with the choices set on
    // them, or as they were when the slice fails.
    const SlicerParams own = frmMain->params();
    frmMain->params() = withChoices(SlicerParams());
    try {
        sliceAndClose(frmMain, ui->progressBar);
    } catch (...) {
        frmMain->params() = own;
        throw;
    }
    // Built from own and not from the parameters just sliced, so every setting the dialog does not
    // offer keeps the window's value. paramsChanged follows the assignment so that it finds the
    // final values.
    frmMain->params() = withChoices(own);
    frmMain->paramsChanged();
}
