#pragma once
// The slicer's main window: it owns the project with its undo history, the slicer parameters and the options,
// hosts the 3D view and the mode panels over it, and drives everything periodic from one 15 ms tick. The
// window opens the start project when it is built, keeps its settings between runs, and keeps an untitled
// project in the data folder from one run to the next.
#include "common/ending.h"
#include "common/files.h"
#include "slicer/dialogs/slicerhost.h"
#include "slicer/editor/busyguard.h"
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
class WindowProgram;
class GCodePanelController;
class KeyFramePlayer;
class ModePanels;
class ObjectList;
class Toolbar;
class TransformPanels;
class WindowCommands;
class WindowDrop;
class WindowLife;
namespace Ui {
class FrmMain;
}

class FrmMain : public QMainWindow, public ViewHost, public SlicerHost, public EndingHost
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
    bool isBusy() const { return busyDepth > 0; }
    // Holds the window busy until the returned guard goes.
    BusyGuard holdBusy() { return BusyGuard(busyDepth); }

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
    // The G-code page's load (WindowProgram::load) under name.
    void loadGCode(const QByteArray &gcode, const QString &name);
    // The same in one piece, without locking or events in between.
    void loadGCodeDirect(const QByteArray &gcode, const QString &name);

    // ---- Printing
    // The G-code page's program to the printer host (WindowProgram::print).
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
    // The shown program: its text, label and name, and the steps that load, slice, save and print it.
    std::unique_ptr<WindowProgram> program;
    // The Move, Rotate and Scale panels with their buttons.
    std::unique_ptr<TransformPanels> transformPanels;
    // Files dragged onto the window.
    std::unique_ptr<WindowDrop> drop;
    // The key frames with their panel and player.
    std::unique_ptr<KeyFramePlayer> keyFramePlayer;
    std::unique_ptr<FrmUpdater> frmUpdater;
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
    // Generates the supports while the window stays alive but busy, its input locked.
    void on_bGenSupport_clicked();
    void on_bClearSupport_clicked();
    // "Slice...": the slicer dialog used last, the other when it asks to switch, and what they sliced shown once
    // they have closed. With Shift held a background slice instead; nothing while a slice or load runs.
    void showFrmSlicer();
    void onTimer();
    // The G-code page's "Open GCode", "Save GCode" and clearing.
    void on_bLoadGCode_clicked();
    void on_bSaveGCode_clicked();
    void on_bClearGCode_clicked();
    // Once, a second after the first tick and not before the start has settled (WindowLife::delayedStartup).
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
    // The first tick: what the start has to say, and delayedStartup a second later, once the start has settled.
    void startupStep();
    // The program named at start, once the window shows.
    void loadStartProgram();
    // The file named at start, if any, is loaded and its first picture drawn whole.
    bool startSettled() const;
    // The window's settings into the store: camera, panels, modes, switches, geometry and the key frames.
    void storeSettings(EndCause ending);
    void syncToggles();
    void updateTitle();
    void handleMessage(const QByteArray &message);
    // The objects' transforms by display name, so that after an undo or redo they glide from there.
    void rememberPoses();
    void restorePoses();
    // gcodeName's rule for the project as it stands.
    QString printBaseName() const;
    // The project sliced and checked with the window's parameters on the threads Options allow; what prints
    // otherwise than the scene shows into notes.
    QByteArray sliceProject(const SliceProgress &progress, QStringList *notes);
    // What a refusal to slice names: the project's file, else its objects.
    QString sliceInput() const;

    std::unique_ptr<WindowLife> life;
    std::unique_ptr<WindowCommands> commands;
    std::unique_ptr<Toolbar> toolbar;
    std::unique_ptr<ObjectList> objectList;
    QVector<QPair<QString, M44f>> rememberedPoses; // display name, transform
    QElapsedTimer tickClock;
    QElapsedTimer panelClock;
    std::unique_ptr<ModePanels> modePanels;
    bool firstTickDone = false;
    QString startProgram;           // a G-code file named at start, until it is loaded
    bool delayedStartupDue = false; // its second has passed; it waits for the start to settle
    bool startPainted = false;      // the view has painted since the window was made
    bool wasMaximized = false;      // at the last tick while not minimised
    float flushTimer = 0;           // seconds since the settings were last written
    // "Check for updates now" in the options; the check runs at the next tick.
    bool checkUpdatesRequested = false;
    int busyDepth = 0; // BusyGuards held
};
