#pragma once
// The expert slicer settings dialog: every slicer parameter on six tabs, named presets, the values that differ
// from the selected preset (or from the defaults) in the accent colour, and slicing with progress.
//
// The window that opens it sets frmMain, fills the widgets with writeParams, runs the dialog and reads the
// widgets back with readParams however it closed: the dialog has no Cancel. A slice started here runs on the
// GUI thread; meanwhile the dialog is disabled and refuses to close, and events (repaints, the tick) go on.
#include "slicer/dialogs/changemarks.h"
#include "slicer/dialogs/parampreview.h"
#include "slicer/dialogs/paramwidgets.h"
#include "slicer/dialogs/slicingdialog.h"
#include "slicer/model/presets.h"

#include <QVector>

class SlicerHost;
class SlicerParams;
namespace Ui {
class FrmSlicer;
}

class FrmSlicer : public SlicingDialog
{
    Q_OBJECT

public:
    explicit FrmSlicer(QWidget *parent = nullptr);
    // Stores the presets and the selected preset's name in the settings.
    ~FrmSlicer() override;

    // Record into widgets: each box clamps to its range and rounds to its decimals.
    void writeParams(const SlicerParams &params);
    // Widgets into the record: the parameters and the factors of the types Perimeter .. InnerHair, and the whole
    // height range (0 .. 1000). The rest of the record stays as it was.
    void readParams(SlicerParams *params) const;
    // The defaults overwritten by the widgets.
    SlicerParams currentParams() const;

    // Every 16 ms: the marks of change against the selected preset (or the defaults), "Load" enabled while some
    // widget differs, the preview and hint of the parameter in focus, and the derived size boxes kept in step. Not
    // a slot: the form's connect-by-name would look for a widget named "timer".
    void on_timer();
    // The preview picture and the hint of the parameter whose widget has the focus (or whose list is open).
    void updatePreview();

    SlicerHost *frmMain = nullptr;
    bool switchToSimple = false; // "Switch to Easy mode" ended the dialog

private slots:
    void on_bLoadDefaults_clicked();
    void on_bSlice_clicked();
    void on_bSavePreset_clicked();
    void on_bDeletePreset_clicked();
    void on_cbPreset_currentTextChanged(const QString &text);
    void on_bLoadPreset_clicked();
    void on_bBasicSettings_clicked();
    // Checking one of skirt, brim and raft by hand unchecks the other two.
    void on_gbSkirtEnable_clicked(bool checked);
    void on_gbBrimEnable_clicked(bool checked);
    void on_gbRaftEnable_clicked(bool checked);
    void on_bLoadExampleRaftTable_clicked();
    void on_bImportPreset_clicked();
    void on_bExportPreset_clicked();

private:
    // Colours what differs from the reference and sets loadEnabled.
    void markChanged(const SlicerParams &reference);
    // Shows the named preset; nothing for a name that no preset has. A preset holding a value the record would
    // not take as stored is refused with a message naming it, and kept.
    void loadPreset(const QString &name);
    // Loaded parameters into the widgets; where several first-layer extras are enabled, tells which one prints.
    void showLoadedParams(const SlicerParams &params, const QString &source);
    // The preset combo box holds the preset names; its current text stays when that preset still exists.
    void refreshPresetCombo();
    // The presets and the preset combo's text into the settings store.
    void storePresets();
    // The parameter of the widget in focus, or of the one whose popup list is open.
    PreviewFocus focusedParameter() const;

    SlicerPresets presets;
    Ui::FrmSlicer *ui;
    QVector<ParamWidget> paramWidgets;
    QVector<PreviewFocusEntry> previewFocus;
    ChangeMarks marks;
    bool presetComboLock = false; // the dialog itself changes the preset combo box
    bool loadEnabled = false;     // some widget differs from the reference
    bool previewPending = true;   // the first update shows picture and hint whatever changed
};
