#pragma once
// The slicer's main window: it owns the project with its undo history, the slicer parameters and the options,
// hosts the 3D view and the mode panels over it, and drives everything periodic from one 15 ms tick. The
// window opens the start project when it is built, keeps its settings between runs, and keeps an untitled
// project in the data folder from one run to the next.
#include "common/files.h"
#include "slicer/dialogs/slicerhost.h"
#include "slicer/editor/busyguard.h"
#include "slicer/editor/keptwork.h"
#include "slicer/editor/programrunner.h"
#include "slicer/model/fileops.h"
#include "slicer/model/project.h"
#include "slicer/model/slicerparams.h"
#include "slicer/view/camera.h"
#include "slicer/view/viewhost.h"

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

class FrmOptions;
class FrmUpdater;
class GCodePanelController;
class KeyFramePlayer;
class ModePanels;
class ObjectList;
class Toolbar;
class TransformPanels;
enum class Command;
enum class EnabledTest;
namespace Ui {
class FrmMain;
}

struct ShowLineRequest;

class FrmMain : public QMainWindow, public ViewHost, public SlicerHost, public EndingHost, private ProgramView
{
    Q_OBJECT

public:
    // Builds the window and opens the start project: startFile when given (a project, or a model added to a
    // new one), else the project of the last run, else the untitled project that the last run kept.
    explicit FrmMain(const QString &startFile = commandLineArg(1), QWidget *parent = nullptr);
    ~FrmMain() override;

    // "Stratel 1.08 beta #", the build number and two blanks: the start of the window title.
    static QString titleBase();
    // The panel widgets whose values are kept between runs, in a fixed order.
    QList<QWidget *> persistedWidgets() const;

    // What closing keeps, without asking: for a session that ends (logout, shutdown, kill) and the session
    // manager's request at logout. A changed named project is kept as the untitled one, so that the user's file
    // keeps its last save and the next start shows the changes untitled. No box waits for a person: what could not
    // be kept is said in the log. False when no place could hold the work.
    bool keepSession();
    // keepSession, then the program ends: status 0 when the work was kept, 1 when nothing could hold it. Once.
    void endForSession() override;
    // keepSession, whether or not the session lets the program ask: the logout goes on.
    bool endAtLogout(bool mayAsk) override;
    // keepSession for a display that has gone: nothing that needs the window system, failures said in the log,
    // the settings store written at once.
    void keepSessionWithoutDisplay();
    void endWithoutDisplay() override { keepSessionWithoutDisplay(); }

    // ---- Heartbeat
    // One tick of dt seconds (the timer measures it): animations, title, panels, the one-time start-up, the
    // settings flush every 5 s and the messages of other processes.
    void tick(float dt);

    // True while a long operation that runs processEvents holds a BusyGuard on the window: keys that change or
    // replace the project or the G-code are ignored then, messages wait and drops are refused.
    bool isBusy() const override { return busyDepth > 0; }
    // Holds the window busy until the returned guard goes.
    BusyGuard holdBusy() override { return BusyGuard(busyDepth); }

    // ---- Edit modes and workspaces
    // The mode clamped to 0..6: its button selected, its workspace shown (repainted at once on a change).
    void setEditMode(int mode) override;
    // 0 back to the last object mode, 1 the support mode, 2 the G-code mode; clamped to 0..2.
    void setWorkspace(int w);

    // ---- Files
    // Opens a project, or adds a model, by the file's type; false when the file is missing, refused or of
    // another type (said in a message box with showErrors). A model the importer refuses throws.
    bool openFile(const QString &path, bool showErrors);
    // The "Open model" dialog; the chosen path or "".
    QString askModelFile();
    // The selection, or the whole scene, into an STL or OBJ file chosen in a dialog.
    void exportModel();
    // Undo and redo that let the objects glide from where they stand to their restored places.
    void undo();
    void redo();
    // The document side of FileOps: load, save, restore and take snapshots of the project.
    void on_fileOp(FileOpEnum request);

    // ---- Panels
    // Once a tick: the transform panels follow the selection and apply an open edit.
    void syncTransformPanels();
    // Whether o is one of the twelve boxes of the transform panels.
    bool isTransformBox(const QObject *o) const;
    // The selection mirrored about its own centre along scene axis 0, 1 or 2 (throws for another) as one undo
    // step; nothing without a selection.
    void mirror(int axisId);
    // Once, by the constructor: the object list gets its model.
    void setupObjectList();
    // Once a tick: the object list follows the project when its names or flags changed.
    void refreshObjectList();
    // One step of the mode panels' slide.
    void animatePanels();

    // ---- Keys
    // Runs the commands of the key table's rows that match the key text and run in the edit mode; true when any
    // matched. While the window is busy, the commands that change the project or the G-code are matched but not
    // run.
    bool handleKeyPress(const QString &keyText);

    // ---- Slicing and G-code
    // Slices the project on this thread with the options' threads, passing progress through, and keeps the
    // program in gcodeText; unless noLoad it is shown too. Refusals (objects or paths beyond the build volume,
    // nothing to extrude) and the slicer's errors pass out with the program shown before kept; so does a call
    // while a slice or load runs ("FATAL ERROR: Already slicing.").
    void sliceNow(const SliceProgress &progress, bool noLoad) override;
    // Slices with the program shown layer by layer as it comes, the window busy and its input locked meanwhile;
    // ignored while a slice or load runs. A refusal or error passes out with the program shown before put back.
    void sliceBackground();
    // gcodeName from the project: its file's base name, for an untitled project its first object's name.
    void updateGCodeName();
    // The program (an XCode stream converted) shown under name in the GCode mode, parsed in chunks while the
    // window paints; a parser error is said afterwards. A parse that fails puts back the program shown before
    // and passes the error out; so does a call while a slice or load runs. A damaged XCode stream is refused
    // before anything changes: its reason and how far it reads pass out.
    void loadGCode(const QByteArray &gcode, const QString &name);
    // The same in one piece, without locking or events in between.
    void loadGCodeDirect(const QByteArray &gcode, const QString &name);

    // ---- Printing
    // Hands the G-code to the printer host (a program kept only here through a new temporary file in the data
    // folder); a temporary file that cannot be written is said in a message box and nothing is handed over.
    // Nothing happens while the window is busy.
    void printViaHost();

    // ---- The slicer dialogs' host
    SlicerParams &params() override { return slicerParams; }
    // Into the settings store, which the next flush writes to disk.
    void paramsChanged() override;
    Project &currentProject() override { return project; }
    WorkArea sliceWorkArea() const override { return workArea(); }
    // The step is listed, and the view shows the project as it now stands.
    void recordUndoStep(const QString &description) override;
    void markSlicedInDialog() override { sliceRequested = true; }

    // The slicer dialogs' hint previews, drawn by the 3D view.
    QImage renderPreview(GCodeModel *model, int width, int height, Camera &camera, SectionPlanes *section, int layer,
                         int highlightKind, V3f headPosition, WorkArea workArea) override;

    // ---- The view's host
    const ViewOptions &options() const override;
    int firstVisibleGCodeLayer() const override;
    int currentGCodeLayer() const override;
    int currentGCodeLine() const override;
    bool gcodeLineRange(int &first, int &current) override;
    const SelectedSegment *gcodeHead() override;
    ColorMode gcodeColoring() const override;
    bool showLegend() const override;
    bool showTravel() const override;
    SectionPlanes sectionPlanes() const override;
    double minSteepness() const override;
    float supportBarThickness() const override;
    void setMoveValues(const V3f &v) override;
    void setRotateValues(const V3f &v) override;
    void setScaleValues(const V3f &v) override;
    void resetTransformPanels() override;
    // The key-frame player's list and time; safe on an empty list and for indices out of range.
    bool keyFramePathVisible() const override;
    int keyFrameCount() const override;
    V3f keyFrameEye(int i) const override;
    QVector<V3f> cameraPath() const override;
    quint64 keyFramesRevision() const override;
    int virtualFrameCount() const override;
    V3f virtualFrameEye(int i) const override;
    int currentKeyFrame() const override;

    // The form is first: every other member may refer to its widgets.
    Ui::FrmMain *ui;
    Project project;
    SlicerParams slicerParams;
    FileOps fileOps;
    std::unique_ptr<FrmOptions> frmOptions;
    // The G-code panel, which the view's G-code answers come from.
    std::unique_ptr<GCodePanelController> gcodePanel;
    // The key frames with their panel and player.
    std::unique_ptr<KeyFramePlayer> keyFramePlayer;
    std::unique_ptr<FrmUpdater> frmUpdater;
    // What the drag over the window carries: one project path, or model paths joined with "|"; "" for nothing.
    QString pendingDrop;
    QString pendingDropWarnings; // said when the previewed models are dropped
    // The shown program as saving and printing send it, and the base name of a printed file.
    QByteArray gcodeText;
    QString gcodeName;
    // Set by the slicer dialogs when they sliced.
    bool sliceRequested = false;
    // Which slicer dialog opens next: the one used last (kept in the settings).
    bool frmSlicerIsSimple = true;

public slots:
    // Adds a model file as one undo step and shows the reader's warnings. False when the file is refused (said
    // in a box); the project is then as it was.
    bool addObj(const QString &path);
    // Asks for a model file and adds it.
    void addObj();
    // The selected objects as one undo step "remove"; nothing without a selection.
    void removeObj();
    void on_bSelectAll_clicked();
    void on_bSelectNone_clicked();
    // Each selected object dropped on the bed by itself.
    void on_bDrop_clicked();
    void on_bRealign_clicked();
    // Rotation (mirroring included) or scale of the selected objects undone; the other kept.
    void on_bRotReset_clicked();
    void on_bScaleReset_clicked();
    void on_bMirrorX_clicked();
    void on_bMirrorY_clicked();
    void on_bMirrorZ_clicked();
    // Generates the supports while the window stays alive but busy, its input locked.
    void on_bGenSupport_clicked();
    void on_bClearSupport_clicked();
    void on_bPrintGCode_clicked();
    // "Slice...": the slicer dialog used last, the other when it asks to switch, and what they sliced shown once
    // they have closed. With Shift held a background slice instead; nothing while a slice or load runs.
    void showFrmSlicer();
    void onTimer();
    // "Open GCode": a chosen file is loaded.
    void on_bLoadGCode_clicked();
    // "Save GCode": the program into a chosen file, which the label then names; a failed write is said and
    // changes nothing.
    void on_bSaveGCode_clicked();
    // No program: the label "Empty GCode ", in the GCode mode.
    void on_bClearGCode_clicked();
    // Once, a second after the first tick and not before the start has settled: removes updater leftovers, asks a
    // first start about updates and runs the silent update check when the options ask for it.
    void delayedStartup();

private slots:
    void on_seMinSteepness_valueChanged(double);
    void on_chAngleSnap_1_toggled(bool b);
    void on_chAngleSnap_2_toggled(bool b);
    void on_seAngleSnap_1_valueChanged(double v);
    void on_seAngleSnap_2_valueChanged(double v);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void openStartProject(const QString &startFile);
    // The first tick: the welcome project on a first start, and delayedStartup a second later, once the start has
    // settled.
    void startupStep();
    // The file named at start, if any, is loaded and its first picture drawn whole.
    bool startSettled() const;
    // Stores the settings and keeps the project for the next start (KeptWork).
    KeptWork::Outcome saveMainSettings(EndCause ending);
    // saveMainSettings for an ending nobody was asked about: failures go to the log, not into boxes.
    KeptWork::Outcome keepUnasked(EndCause ending);
    void closeRefused(QCloseEvent *event);
    // A close whose work no place could hold: an empty project goes, discarded work goes with the reasons said,
    // else the user chooses between closing without it and staying.
    bool closeWithoutKeeping(const KeptWork::Outcome &kept, bool discarded);
    // Settings that cannot be stored, said once in a box.
    void sayIfSettingsCannotBeStored();
    // Work kept when a session ended that this start does not show (it opened something else), said in a box:
    // it is not lost.
    void sayIfKeptWorkWaits();
    // Runs a command of the toolbar or the key table; while the window is busy, nothing that changes the
    // project or the G-code, or starts a slice.
    void runCommand(Command c);
    bool commandEnabled(EnabledTest t) const;
    void syncToggles();
    void updateTitle();
    void handleMessage(const QByteArray &message);
    // The objects' transforms by display name, so that after an undo or redo they glide from there.
    void rememberPoses();
    void restorePoses();
    // The view's mouse at pos of a drag over the window, and the dragged models on the plate under it; with snap
    // they are shown there at once.
    void followDrag(const QPoint &pos, bool snap);
    void showLine(const ShowLineRequest &request);
    // gcodeName's rule for the project as it stands.
    QString printBaseName() const;
    // What a refusal to slice names: the project's file, else its objects.
    QString sliceInput() const;
    // The first steps of every load: the GCode mode, every layer below the current one shown.
    void prepareGCodeView();
    void sayParserError();

    // ---- What the program runner moves
    GCodeModel &programModel() override;
    ShownProgram shownProgram() const override;
    void setShownProgram(const ShownProgram &program) override;
    Box3f programClip() const override;
    void setInputLocked(bool locked) override;
    void programGrew() override;
    void paintProgram() override;
    void programSettled() override;

    // Undo steps of the selected objects' transforms changed by f: an undo step labelled description when f
    // changed any.
    void changeSelected(const QString &description, const std::function<M44f(Obj &)> &f);

    std::unique_ptr<Toolbar> toolbar;
    std::unique_ptr<TransformPanels> transformPanels;
    std::unique_ptr<ObjectList> objectList;
    std::unique_ptr<ProgramRunner> programRunner;
    QVector<QPair<QString, M44f>> rememberedPoses; // display name, transform
    QElapsedTimer tickClock;
    QElapsedTimer panelClock;
    std::unique_ptr<ModePanels> modePanels;
    bool firstTickDone = false;
    bool delayedStartupDue = false; // its second has passed; it waits for the start to settle
    bool startPainted = false;      // the view has painted since the window was made
    bool wasMaximized = false;      // at the last tick while not minimised
    float flushTimer = 0;           // seconds since the settings were last written
    // "Check for updates now" in the options; the check runs at the next tick.
    bool checkUpdatesRequested = false;
    KeptWork keptWork{fileOps};
    bool startFileNamed = false; // the welcome project does not replace it
    // Nothing stored says otherwise and no work is kept: the welcome project and the update question. Settings
    // that cannot be read make every start look like the first, the kept work does not.
    bool firstStart = false;
    bool settingsProblemSaid = false;
    bool ending = false; // a signal has ended the session
    int busyDepth = 0;   // BusyGuards held
};
