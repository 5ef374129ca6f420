#pragma once
// The expert slicer settings dialog: every slicer parameter on six tabs, named presets, the values that differ
// from the selected preset (or from the defaults) in the accent colour, and slicing with progress.
//
// The dialog edits one parameter record (ParamRecord): the widgets show it, a person's edits set it, and every
// change goes into the window's parameters and its settings at once, so that however the dialog or the program
// ends (closed, a signal, a box or file dialog still open) the window keeps what was typed. The window that opens
// it sets frmMain, gives it the record with writeParams, runs the dialog and reads the record back with
// readParams: the dialog has no Cancel. Before a preset, a file or the defaults replace a record that no preset holds,
// the dialog asks, as the window asks before a changed project goes. A slice started here runs on the GUI thread;
// meanwhile the dialog is disabled and refuses to close, and events (repaints, the preview) go on.
//
// Nothing polls: the record's change signal, a change of the selected preset and a change of focus bring the marks
// of change, "Load" and the derived size boxes up to date at once and ask the preview for an update. The preview
// runs on a timer of its own only while it animates (a pending re-slice, a blink, the camera easing, the head
// sweeping); an idle dialog runs nothing.
#include "slicer/dialogs/changemarks.h"
#include "slicer/dialogs/parampreview.h"
#include "slicer/dialogs/slicingdialog.h"
#include "slicer/model/presets.h"

#include <QVector>

#include <functional>

class ParamRecord;
class QTimer;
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

    // Takes the record and shows it. A box shows a value rounded to its decimals while the record keeps it as
    // given; a value beyond what a box offers is replaced by the nearest that it offers, and the dialog says which
    // once it shows.
    void writeParams(const SlicerParams &params);
    // The dialog's record into params: the parameters and the factors of the types Perimeter .. InnerHair, and
    // the whole height range (0 .. 1000). The rest of params stays as it was.
    void readParams(SlicerParams *params) const;
    // The defaults overwritten by the dialog's record.
    SlicerParams currentParams() const;

    // One step of the preview: the picture and the hint of the parameter whose widget has the focus (or whose
    // list is open). The dialog runs it after each change that the preview shows, and every 16 ms while the
    // preview animates; tests step it themselves.
    void updatePreview();

    SlicerHost *frmMain = nullptr;
    bool switchToSimple = false; // "Switch to Easy mode" ended the dialog

    // The file dialogs of Import and Export. They start as the file dialogs of the widget state; tests replace
    // them. (caption, start folder or proposed name, filter, dialog key) -> chosen path, empty when cancelled.
    std::function<QString(const QString &, const QString &, const QString &, const QString &)> openDialog;
    std::function<QString(const QString &, const QString &, const QString &, const QString &)> saveDialog;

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

protected:
    void showEvent(QShowEvent *e) override;

private:
    // Colours what differs from the reference and sets loadEnabled.
    void markChanged(const SlicerParams &reference);
    // The record changed: into the window's parameters and settings, and shown as changed.
    void recordChanged();
    // The marks against the reference, "Load", and the derived size boxes, as the record and the focus now are.
    void showChanges();
    // The derived size boxes kept in step with their count boxes.
    void syncSizes();
    // The selected preset (or the defaults) read again as the reference, and the marks with it.
    void referenceChanged();
    // Asks the preview for an update on the next turn of the event loop.
    void schedulePreview();
    // The record shown, and the derived sizes made from it.
    void showRecord(const SlicerParams &params);
    // A message box once the dialog shows (at once when it does).
    void sayWhenShown(const QString &text);
    // The defaults, overwritten by the named preset when there is one.
    SlicerParams referenceOf(const QString &name) const;
    // Whether the record may be replaced: at once when the selected preset (or, with none, the defaults) holds
    // it; otherwise the person is asked to store it first (Save), to drop it (Discard) or to keep it (Cancel).
    bool mayReplaceRecord();
    // Shows the named preset; false for a name that no preset has. A preset holding a value the record would not
    // take as stored is refused with a message naming it, and kept; false then too.
    bool loadPreset(const QString &name);
    // Loaded parameters into the record; where several first-layer extras are enabled, tells which one prints.
    void showLoadedParams(const SlicerParams &params, const QString &source);
    // Asks for a name (proposing the selection) and stores the record under it; a name another preset has is
    // replaced only when the person agrees. The name stored under, or an empty text when nothing was stored.
    QString storeAsked();
    // The combo box names the preset (none for an empty name) without loading it.
    void selectPreset(const QString &name);
    // The record stored under name, and into the settings.
    void storePreset(const QString &name);
    // The first stored preset that holds the record; empty when none does.
    QString presetHolding() const;
    // The preset combo box holds the preset names; its current text stays when that preset still exists.
    void refreshPresetCombo();
    // The presets and the preset combo's text into the settings store.
    void storePresets();
    // The parameter of the widget in focus, or of the one whose popup list is open.
    PreviewFocus focusedParameter() const;

    SlicerPresets presets;
    Ui::FrmSlicer *ui;
    ParamRecord *record;    // the form's child
    QString selectedPreset; // whose values the record was loaded from; the combo box names it between changes
    QString noteWhenShown;  // said once the dialog shows
    QVector<PreviewFocusEntry> previewFocus;
    ChangeMarks marks;
    SlicerParams reference;       // the selected preset's values, or the defaults
    QTimer *previewTimer;         // the form's child; runs while the preview animates
    bool presetComboLock = false; // the dialog itself changes the preset combo box
    bool loadEnabled = false;     // some widget differs from the reference
    bool previewPending = true;   // the first update shows picture and hint whatever changed
    bool showingRecord = false;   // a whole record is being shown: the size boxes follow once it is
};
