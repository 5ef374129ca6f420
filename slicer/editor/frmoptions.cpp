/*
 * Holds the program's options in the dialog's own widgets, with no second copy: the getters read
 * whatever the controls show at that moment, even while the dialog is open. Values are restored in
 * the constructor and saved in the destructor, so the object has to outlive every use of its
 * settings. Edits take effect at once through optionsChanged, and OK merely closes. Cancelling
 * therefore has to write back the values that showEvent recorded. The two origin buttons are
 * shortcuts for four combos, and showPreset keeps them in step whichever side changed.
 */
#include "slicer/editor/frmoptions.h"

#include "common/uifont.h"
#include "common/widgetstate.h"
#include "slicer/dialogs/dialogsize.h"
#include "ui_frmoptions.h"

#include <QMetaProperty>

FrmOptions::FrmOptions(QWidget *parent) : QDialog(parent), ui(new Ui::FrmOptions)
{
    ui->setupUi(this);
    for (QLabel *origin : {ui->label_4, ui->label_6})
        fitLabelFont(origin);
    checkDialogSize(this);
    // Restored before the connections below exist, so loading the stored values emits no
    // optionsChanged; for the same reason showPreset has to be called by hand once.
    restoreWidgets(persistedWidgets());
    showPreset();

    // Connected ahead of optionsChanged: Qt runs slots in connection order, so the preset buttons
    // already match when listeners hear of the change.
    for (QComboBox *combo : {ui->cbWidthDirection, ui->cbWidthOrigin, ui->cbDepthDirection, ui->cbDepthOrigin})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &FrmOptions::showPreset);
    for (QSpinBox *spin : {ui->seWidth, ui->seDepth, ui->seHeight, ui->seMaxCores})
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &FrmOptions::optionsChanged);
    for (QComboBox *combo : {ui->cbWidthDirection, ui->cbWidthOrigin, ui->cbDepthDirection, ui->cbDepthOrigin,
                             ui->cbEditorPanelAlignment, ui->cbThreadPriority})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &FrmOptions::optionsChanged);
    for (QCheckBox *check : {ui->chCircularPlatform, ui->chCheckForUpdatesOnStartup, ui->chEditorPanelAutoHide,
                             ui->chEditorEnvMap, ui->chGCodeEnvMap, ui->chTransparentObjects, ui->chShowBackFaces})
        connect(check, &QCheckBox::toggled, this, &FrmOptions::optionsChanged);
    connect(ui->eFilamentPrices, &QLineEdit::textChanged, this, &FrmOptions::optionsChanged);
}

FrmOptions::~FrmOptions()
{
    // Has to come before the delete, since the list is read through ui.
    saveWidgets(persistedWidgets());
    delete ui;
}

// The editor's environment mapping is left out: every run starts with it on.
QList<QWidget *> FrmOptions::persistedWidgets() const
{
    return {ui->seWidth,
            ui->cbWidthDirection,
            ui->cbWidthOrigin,
            ui->seDepth,
            ui->cbDepthDirection,
            ui->cbDepthOrigin,
            ui->seHeight,
            ui->chCircularPlatform,
            ui->eFilamentPrices,
            ui->chCheckForUpdatesOnStartup,
            ui->chShareUsageStats,
            ui->cbEditorPanelAlignment,
            ui->chEditorPanelAutoHide,
            ui->chGCodeEnvMap,
            ui->chTransparentObjects,
            ui->chShowBackFaces,
            ui->seMaxCores,
            ui->cbThreadPriority};
}

// The origin combos count in half sizes (0, a half, the whole); the machine origin is taken in whole
// millimetres, so an odd size puts a centred origin on the millimetre below the middle.
WorkArea FrmOptions::workArea() const
{
    WorkArea w;
    w.width = float(ui->seWidth->value());
    w.height = float(ui->seHeight->value());
    w.depth = float(ui->seDepth->value());
    w.originX = float(ui->cbWidthOrigin->currentIndex()) * w.width / 2;
    // Counted from the opposite end to the width: with a depth of 200, index 0 gives 200, index 1
    // gives 100 and index 2 gives 0. The default depth direction is likewise -1 where the width's
    // is 1.
    w.originZ = float(2 - ui->cbDepthOrigin->currentIndex()) * w.depth / 2;
    w.dirX = ui->cbWidthDirection->currentIndex() == 1 ? -1 : 1;
    w.dirZ = ui->cbDepthDirection->currentIndex() == 1 ? 1 : -1;
    return w;
}

bool FrmOptions::circularPlatform() const
{
    return ui->chCircularPlatform->isChecked();
}

bool FrmOptions::editorEnvMap() const
{
    return ui->chEditorEnvMap->isChecked();
}

bool FrmOptions::gcodeEnvMap() const
{
    return ui->chGCodeEnvMap->isChecked();
}

bool FrmOptions::transparentObjects() const
{
    return ui->chTransparentObjects->isChecked();
}

bool FrmOptions::showBackFaces() const
{
    return ui->chShowBackFaces->isChecked();
}

QString FrmOptions::filamentPrices() const
{
    return ui->eFilamentPrices->text();
}

int FrmOptions::editorPanelAlignment() const
{
    return ui->cbEditorPanelAlignment->currentIndex();
}

bool FrmOptions::editorPanelAutoHide() const
{
    return ui->chEditorPanelAutoHide->isChecked();
}

bool FrmOptions::checkForUpdatesOnStartup() const
{
    return ui->chCheckForUpdatesOnStartup->isChecked();
}

void FrmOptions::setCheckForUpdatesOnStartup(bool on)
{
    // Goes through the check box, so an actual change emits optionsChanged just as a click does,
    // and the destructor saves it.
    ui->chCheckForUpdatesOnStartup->setChecked(on);
}

int FrmOptions::maxCores() const
{
    return ui->seMaxCores->value();
}

QThread::Priority FrmOptions::threadPriority() const
{
    return ui->cbThreadPriority->currentIndex() == 1 ? QThread::HighPriority : QThread::NormalPriority;
}

QList<QWidget *> FrmOptions::valueWidgets() const
{
    // Cancelling must also undo the one switch that is not kept between runs.
    return persistedWidgets() << ui->chEditorEnvMap;
}

void FrmOptions::showEvent(QShowEvent *e)
{
    openedWith.clear();
    // Each widget's user property is its main value: the number, the text, the checked state, or
    // for a combo its current text. The values are matched to widgets by position, so reject must
    // walk the same list.
    for (QWidget *w : valueWidgets())
        openedWith << w->metaObject()->userProperty().read(w);
    QDialog::showEvent(e);
}

void FrmOptions::reject()
{
    const QList<QWidget *> widgets = valueWidgets();
    // Before the first showing openedWith is empty and nothing is written. Writing a value that
    // differs fires the widget's change signal, so listeners return to the old settings too.
    for (int i = 0; i < widgets.size() && i < openedWith.size(); ++i)
        widgets[i]->metaObject()->userProperty().write(widgets[i], openedWith[i]);
    QDialog::reject();
}

// Connected by name in setupUi, like the other on_..._clicked slots, so button and slot must be
// renamed together.
void FrmOptions::on_bOk_clicked()
{
    accept();
}

void FrmOptions::on_bCancel_clicked()
{
    reject();
}

void FrmOptions::on_bCheckForUpdates_clicked()
{
    // Edits are kept as with OK, and the dialog is already hidden when the request goes out.
    accept();
    emit updateCheckRequested();
}

void FrmOptions::on_bOriginFrontLeft_clicked()
{
    setOriginCombos(0, 0, 0, 0);
}

void FrmOptions::on_bOriginCenter_clicked()
{
    setOriginCombos(0, 1, 0, 1);
}

void FrmOptions::setOriginCombos(int widthDirection, int widthOrigin, int depthDirection, int depthOrigin)
{
    // Each combo that really changes signals on its own, so going from front left to centre emits
    // optionsChanged twice, the first time with only the width centred.
    ui->cbWidthDirection->setCurrentIndex(widthDirection);
    ui->cbWidthOrigin->setCurrentIndex(widthOrigin);
    ui->cbDepthDirection->setCurrentIndex(depthDirection);
    ui->cbDepthOrigin->setCurrentIndex(depthOrigin);
    // A click toggles the checkable button even when the combos already stood at its setting.
    showPreset();
}

void FrmOptions::showPreset()
{
    // Any mirrored direction or other origin leaves both buttons unchecked. setChecked does not
    // emit clicked, so this cannot set the combos again.
    const bool plainDirections = ui->cbWidthDirection->currentIndex() == 0 && ui->cbDepthDirection->currentIndex() == 0;
    const int widthOrigin = ui->cbWidthOrigin->currentIndex(), depthOrigin = ui->cbDepthOrigin->currentIndex();
    ui->bOriginFrontLeft->setChecked(plainDirections && widthOrigin == 0 && depthOrigin == 0);
    ui->bOriginCenter->setChecked(plainDirections && widthOrigin == 1 && depthOrigin == 1);
}
