#include "slicer/dialogs/frmslicer.h"

#include "common/files.h"
#include "common/ini.h"
#include "common/widgets.h"
#include "common/widgetstate.h"
#include "slicer/dialogs/dialogsize.h"
#include "slicer/dialogs/paramrecord.h"
#include "slicer/dialogs/slicerhost.h"
#include "slicer/model/fileformats.h"
#include "slicer/model/rafttable.h"
#include "slicer/model/slicerparams.h"
#include "ui_frmslicer.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QScopedValueRollback>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

const char *const presetDialogKey = "slicer preset";
// While the preview animates it steps at the display's pace.
const int previewStepMs = 16;

// Tab titles with less padding than the style gives them: the six titles must fit beside the preview, whose
// width is fixed, without scroll buttons.
class CompactTabStyle : public QProxyStyle
{
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_TabBarTabHSpace ? std::max(value - 6, 8) : value;
    }
};

} // namespace

FrmSlicer::FrmSlicer(QWidget *parent) : SlicingDialog(parent), ui(new Ui::FrmSlicer)
{
    ui->setupUi(this);
    // The tab widget hands its focus to its tab bar. Put into the chain by the form, Qt 5 would follow that proxy
    // through every page and split the chain into loops that Tab never leaves; the bar takes its place here,
    // between "Load Defaults" and the first box.
    QWidget::setTabOrder(ui->bLoadDefaults, ui->tabWidget->tabBar());
    // Made after the form, so that it goes after the tab bar that uses it.
    auto *tabStyle = new CompactTabStyle;
    tabStyle->setParent(this);
    ui->tabWidget->tabBar()->setStyle(tabStyle);
    // The raft table is explained from the list of columns that the slice reads it by.
    ui->label_36->setText(
        QString(
            "<html><head/><body><p>This is an experimental Raft feature.<br/>You can set up one to many layers for a "
            "desired raft structure.<br/>The settings are a table with a ; between the cells. Its first line is the "
            "header: &quot;%1&quot;<br/>Every further line builds one layer, from the bed up. %2.<br/>Example: "
            "1;0.3;0.5;0</p></body></html>")
            .arg(raftHeader().toHtmlEscaped(), raftColumnsHelp().toHtmlEscaped()));
    openDialog = [this](const QString &caption, const QString &folder, const QString &filter, const QString &key) {
        return openFileDialog(this, caption, folder, filter, key);
    };
    saveDialog = [this](const QString &caption, const QString &name, const QString &filter, const QString &key) {
        return saveFileDialog(this, caption, name, filter, key);
    };
    record = new ParamRecord(this);
    connect(record, &ParamRecord::changed, this, &FrmSlicer::recordChanged);
    previewFocus = previewFocusTable(this);
    checkDialogSize(this);

    previewTimer = new QTimer(this);
    previewTimer->setObjectName("previewTimer");
    previewTimer->setInterval(previewStepMs);
    connect(previewTimer, &QTimer::timeout, this, &FrmSlicer::updatePreview);
    // A size typed into its box moves its count; the count's own edits come as changes of the record.
    for (QDoubleSpinBox *size : {ui->seVShellThickness, ui->seHShellThickness, ui->seBrimSize})
        connect(size, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this] {
            if (!showingRecord)
                syncSizes();
        });
    // The focus decides which of count and size leads, and which parameter the preview shows.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        syncSizes();
        schedulePreview();
    });
    connect(ui->mRaftConfig, &QPlainTextEdit::cursorPositionChanged, this, &FrmSlicer::schedulePreview);

    presets.fromJson(Ini::getString("Presets", QString()).toUtf8());
    presetComboLock = true;
    syncComboItems(ui->cbPreset, presets.names());
    // Filling the list makes its first name current: a person who never chose that preset would see it named over
    // settings that are not its own, and be offered to store them in it. Only a remembered choice is named.
    ui->cbPreset->setCurrentIndex(-1);
    restoreWidget(ui->cbPreset);
    presetComboLock = false;
    selectPreset(ui->cbPreset->currentText());
    // The first pass of the preview, before the dialog shows: the picture and hint of no parameter.
    updatePreview();
}

FrmSlicer::~FrmSlicer()
{
    // The widgets go after this body, and the focus with them: nothing of the form is to follow that.
    disconnect(qApp, nullptr, this, nullptr);
    storePresets();
    delete ui;
}

void FrmSlicer::writeParams(const SlicerParams &params)
{
    SlicerParams held = params;
    const QStringList replaced = holdToRanges(held);
    showRecord(held);
    if (selectedPreset.isEmpty())
        selectPreset(presetHolding());
    if (!replaced.isEmpty())
        sayWhenShown("The slicer settings hold values beyond what this dialog offers. It holds the nearest it "
                     "offers in their place:\n" +
                     replaced.join('\n'));
}

void FrmSlicer::readParams(SlicerParams *params) const
{
    for (const ParamWidget &w : record->widgets())
        copyEntry(*w.info, record->params(), *params);
    params->SliceHeightMin = 0;
    params->SliceHeightMax = 1000;
}

void FrmSlicer::recordChanged()
{
    if (frmMain) {
        readParams(&frmMain->params());
        frmMain->paramsChanged();
    }
    if (!showingRecord)
        showChanges();
    schedulePreview();
}

void FrmSlicer::showRecord(const SlicerParams &params)
{
    {
        const QScopedValueRollback<bool> showing(showingRecord, true);
        record->show(params);
        // A size typed earlier would otherwise stay beside the new unit and count whenever it still rounds up to
        // the count (0.45 mm beside 3 layers of 0.2 mm).
        ui->seVShellThickness->setValue(ui->seExtrusionWidth->value() * ui->seVShellCnt->value());
        ui->seHShellThickness->setValue(ui->seLayerHeight->value() * ui->seHShellCnt->value());
        ui->seBrimSize->setValue(ui->seExtrusionWidth->value() * ui->seBrimCount->value());
    }
    showChanges();
}

void FrmSlicer::showChanges()
{
    markChanged(reference);
    ui->bLoadPreset->setEnabled(loadEnabled);
    syncSizes();
}

void FrmSlicer::syncSizes()
{
    syncCountAndSize(ui->seExtrusionWidth, ui->seVShellCnt, ui->seVShellThickness);
    syncCountAndSize(ui->seLayerHeight, ui->seHShellCnt, ui->seHShellThickness);
    syncCountAndSize(ui->seExtrusionWidth, ui->seBrimCount, ui->seBrimSize);
}

void FrmSlicer::referenceChanged()
{
    reference = referenceOf(selectedPreset);
    showChanges();
}

void FrmSlicer::schedulePreview()
{
    if (!previewTimer->isActive())
        previewTimer->start();
}

void FrmSlicer::showEvent(QShowEvent *e)
{
    SlicingDialog::showEvent(e);
    if (!noteWhenShown.isEmpty())
        sayWhenShown(std::exchange(noteWhenShown, QString()));
}

void FrmSlicer::sayWhenShown(const QString &text)
{
    noteWhenShown = text;
    if (!isVisible())
        return;
    noteWhenShown.clear();
    // After the dialog has painted, so that the box stands over it.
    messageBoxLater(this, text);
}

SlicerParams FrmSlicer::currentParams() const
{
    SlicerParams params;
    readParams(&params);
    return params;
}

void FrmSlicer::updatePreview()
{
    PreviewInput in;
    in.focus = focusedParameter();
    readParams(&in.params);
    // The raft rows: the table's lines that are not blank, less the header. The cursor's line selects one (the
    // last while the editor has no focus), so the preview draws the raft up to that row.
    if (in.params.RaftEnable)
        in.raftRows = int(readRaftTable(in.params.RaftConfig).rows.size());
    const int cursorLine =
        focusWidget() == ui->mRaftConfig ? ui->mRaftConfig->textCursor().blockNumber() : ui->mRaftConfig->blockCount();
    const int selected = std::min(std::min(std::max(cursorLine, 1), 64) - 1, in.raftRows - 1);
    in.raftOffset = selected - in.raftRows;
    in.pending = previewPending;
    previewPending = false;

    const PreviewOutput out = ParamPreview::instance().update(in, frmMain);
    if (!out.picture.isNull())
        ui->lPreview->setPixmap(QPixmap::fromImage(out.picture));
    if (out.hintChanged)
        ui->eHint->setHtml(out.hint);
    if (out.animating)
        schedulePreview();
    else
        previewTimer->stop();
}

PreviewFocus FrmSlicer::focusedParameter() const
{
    // An open list (a combo box's) stands for the widget it belongs to. The dialog's own focus, not the
    // application's: the click that first focuses a box may come before the window is active, and the box is the
    // one to explain all the same.
    const QWidget *popup = QApplication::activePopupWidget();
    const QWidget *focused = popup ? popup->parentWidget() : focusWidget();
    for (const PreviewFocusEntry &e : previewFocus)
        if (e.widget == focused)
            return e.focus;
    return PreviewFocus();
}

void FrmSlicer::markChanged(const SlicerParams &reference)
{
    loadEnabled = false;
    marks.beginPass();
    for (const ParamWidget &w : record->widgets()) {
        const bool equal = sameEntry(*w.info, record->params(), reference);
        marks.setChangedStyle(w.widget, equal);
        // "Load" is offered while it would change something.
        loadEnabled |= !equal;
    }
    marks.colourTabs(ui->tabWidget);
}

void FrmSlicer::on_bSlice_clicked()
{
    // The window holds the record already.
    storePresets();
    iniStore();
    sliceAndClose(frmMain, ui->progressBar);
}

void FrmSlicer::on_bBasicSettings_clicked()
{
    switchToSimple = true;
    reject();
}

// A record or preset may enable two or three of them: only a click makes one exclusive.
void FrmSlicer::on_gbSkirtEnable_clicked(bool checked)
{
    if (checked) {
        ui->gbBrimEnable->setChecked(false);
        ui->gbRaftEnable->setChecked(false);
    }
}

void FrmSlicer::on_gbBrimEnable_clicked(bool checked)
{
    if (checked) {
        ui->gbSkirtEnable->setChecked(false);
        ui->gbRaftEnable->setChecked(false);
    }
}

void FrmSlicer::on_gbRaftEnable_clicked(bool checked)
{
    if (checked) {
        ui->gbSkirtEnable->setChecked(false);
        ui->gbBrimEnable->setChecked(false);
    }
}

void FrmSlicer::on_bLoadDefaults_clicked()
{
    if (!mayReplaceRecord())
        return;
    showRecord(SlicerParams());
    selectPreset(QString());
    refreshPresetCombo();
}

void FrmSlicer::on_bLoadExampleRaftTable_clicked()
{
    ui->mRaftConfig->setPlainText(QString::fromUtf8(SlicerParams().RaftConfig));
}

// ---- Presets

void FrmSlicer::on_cbPreset_currentTextChanged(const QString &text)
{
    if (presetComboLock)
        return;
    // No preset of that name (no selection): nothing to load.
    if (!presets.contains(text)) {
        selectPreset(text);
        return;
    }
    // Until the chosen preset shows, the combo box names the one whose values the record holds: while the
    // question is open, and for good when the choice is cancelled or the preset refused.
    selectPreset(selectedPreset);
    if (mayReplaceRecord() && loadPreset(text))
        selectPreset(text);
}

void FrmSlicer::on_bLoadPreset_clicked()
{
    // With no preset selected there is nothing to load, and nothing to ask.
    if (presets.contains(selectedPreset) && mayReplaceRecord())
        loadPreset(selectedPreset);
}

bool FrmSlicer::loadPreset(const QString &name)
{
    const QString source = QString("Preset \"%1\"").arg(name);
    const QString fault = presets.presetFault(name);
    if (!fault.isEmpty()) {
        messageBox(source + ": " + fault);
        return false;
    }
    SlicerParams params;
    if (!presets.loadPreset(name, params))
        return false;
    showLoadedParams(params, source);
    return true;
}

SlicerParams FrmSlicer::referenceOf(const QString &name) const
{
    SlicerParams reference;
    presets.loadPreset(name, reference);
    return reference;
}

bool FrmSlicer::mayReplaceRecord()
{
    if (record->sameAs(referenceOf(selectedPreset)))
        return true;
    const bool named = presets.contains(selectedPreset);
    QMessageBox box(QMessageBox::Question, QString(),
                    named ? QString("The settings differ from preset \"%1\".").arg(selectedPreset)
                          : QString("No preset holds the settings."),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText(named ? "Do you want to store your changes in it?" : "Do you want to store them?");
    box.setDefaultButton(QMessageBox::Save);
    // Named, so that whoever drives the box from outside finds them.
    box.button(QMessageBox::Save)->setObjectName("bSave");
    box.button(QMessageBox::Discard)->setObjectName("bDiscard");
    box.button(QMessageBox::Cancel)->setObjectName("bCancel");
    // Closing the box, or an end of the program while it is open, counts as Cancel.
    switch (box.exec()) {
    case QMessageBox::Save:
        if (!named)
            return !storeAsked().isEmpty();
        storePreset(selectedPreset);
        return true;
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void FrmSlicer::showLoadedParams(const SlicerParams &params, const QString &source)
{
    showRecord(params);
    const QString note = params.firstLayerExtraNote();
    if (!note.isEmpty())
        messageBox(source + ": " + note);
}

void FrmSlicer::on_bSavePreset_clicked()
{
    const QString name = storeAsked();
    if (!name.isEmpty())
        selectPreset(name);
}

QString FrmSlicer::storeAsked()
{
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, "Store Preset", "Name:", QLineEdit::Normal, ui->cbPreset->currentText(), &ok);
    if (!ok || name.isEmpty())
        return QString();
    // Storing the selected preset again is what the proposed name is for; another preset goes only when asked.
    if (name != selectedPreset && presets.contains(name) &&
        QMessageBox::question(this, QString(), QString("Preset \"%1\" exists already. Replace it?").arg(name),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return QString();
    storePreset(name);
    refreshPresetCombo();
    return name;
}

void FrmSlicer::storePreset(const QString &name)
{
    presets.StorePreset(name, currentParams());
    storePresets();
    if (name == selectedPreset)
        referenceChanged();
}

QString FrmSlicer::presetHolding() const
{
    for (const QString &name : presets.names())
        if (presets.presetFault(name).isEmpty() && record->sameAs(referenceOf(name)))
            return name;
    return QString();
}

void FrmSlicer::selectPreset(const QString &name)
{
    selectedPreset = name;
    presetComboLock = true;
    if (name.isEmpty())
        ui->cbPreset->setCurrentIndex(-1);
    else
        ui->cbPreset->setCurrentText(name);
    presetComboLock = false;
    referenceChanged();
}

void FrmSlicer::on_bDeletePreset_clicked()
{
    const QString name = ui->cbPreset->currentText();
    if (!presets.contains(name))
        return;
    // A stored preset has no undo.
    if (QMessageBox::question(this, QString(), QString("Delete preset \"%1\"?").arg(name),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    if (!presets.deletePreset(name))
        return;
    storePresets();
    // The record keeps the deleted preset's values; the reference becomes the defaults.
    selectPreset(QString());
    refreshPresetCombo();
}

void FrmSlicer::on_bExportPreset_clicked()
{
    const QString path = saveDialog("Export preset", QString(), dialogFilter(FileKind::Preset), presetDialogKey);
    if (path.isEmpty())
        return;
    QString reason;
    if (!writeFile(path, currentParams().toJson(), &reason))
        messageBox(QString("Cannot write \"%1\": %2").arg(path, reason));
}

void FrmSlicer::on_bImportPreset_clicked()
{
    const QString path = openDialog("Import preset", QString(), dialogFilter(FileKind::Preset), presetDialogKey);
    if (path.isEmpty())
        return;
    QByteArray text;
    try {
        text = readParameterFile(path);
    } catch (const QString &reason) {
        messageBox(reason);
        return;
    }
    const QString source = QString("\"%1\"").arg(path);
    // The reader would take anything else for the defaults, which closing the dialog then hands to the window.
    const QString jsonFault = parameterJsonFault(text);
    if (!jsonFault.isEmpty()) {
        messageBox(source + ": " + jsonFault);
        return;
    }
    const QString fault = parameterSetFault(text);
    if (!fault.isEmpty()) {
        messageBox(source + ": " + fault);
        return;
    }
    // Asked once the file is known to hold a parameter set: a cancelled or refused file leaves the edits alone.
    if (!mayReplaceRecord())
        return;
    SlicerParams params;
    params.fromJson(text);
    showLoadedParams(params, source);
}

void FrmSlicer::refreshPresetCombo()
{
    presetComboLock = true;
    syncComboItems(ui->cbPreset, presets.names());
    presetComboLock = false;
}

void FrmSlicer::storePresets()
{
    Ini::setString("Presets", QString::fromUtf8(presets.toJson()));
    saveWidget(ui->cbPreset);
}
