/*
 * Ties the main window together: it creates the controllers for panels, commands, programs, drops
 * and window life, and passes calls between them and the view. A timer drives it, and each tick
 * animates, brings widgets in line with the shared values, and starts work that had been put off
 * by a flag. Slices and support generation run on the GUI thread under a busy guard, and code that
 * could run into them asks isBusy() first. Changes to the project are recorded through fileOps,
 * which calls back into on_fileOp to do the work on the project.
 */
#include "slicer/editor/frmmain.h"

#include "common/devswitch.h"
#include "common/exceptiontext.h"
#include "common/ini.h"
#include "common/ipc.h"
#include "common/platform/window.h"
#include "common/qmyapp.h"
#include "common/uifont.h"
#include "common/utils.h"
#include "common/widgets.h"
#include "common/widgetstate.h"
#include "slicer/dialogs/frmslicer.h"
#include "slicer/dialogs/frmslicersimple.h"
#include "slicer/editor/commands.h"
#include "slicer/editor/filetypes.h"
#include "slicer/editor/formparts.h"
#include "slicer/editor/frmoptions.h"
#include "slicer/editor/frmupdater.h"
#include "slicer/editor/gcodenames.h"
#include "slicer/editor/gcodepanelcontroller.h"
#include "slicer/editor/keyfilter.h"
#include "slicer/editor/keyframeplayer.h"
#include "slicer/editor/modelload.h"
#include "slicer/editor/modepanels.h"
#include "slicer/editor/objectlist.h"
#include "slicer/editor/paneltransform.h"
#include "slicer/editor/toolbar.h"
#include "slicer/editor/transformpanels.h"
#include "slicer/editor/windowcommands.h"
#include "slicer/editor/windowdrop.h"
#include "slicer/editor/windowlife.h"
#include "slicer/editor/windowprogram.h"
#include "slicer/geometry/parallel.h"
#include "slicer/model/fileformats.h"
#include "slicer/model/placement.h"
#include "slicer/model/projectfileop.h"
#include "slicer/model/slicecheck.h"
#include "slicer/view/btnsys.h"
#include "slicer/view/glviewer.h"
#include "ui_frmmain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// The caption of the overlay button that stands for each edit mode.
const char *const modeCaptions[] = {"Select", "Move", "Rotate", "Scale", "Drop plane", "Support", "GCode"};

// Brings a number from the settings or a caller into the enum's range, so -1 becomes EmSelect and
// 99 becomes EmGCode. setEditMode relies on it when it indexes modeCaptions.
EditMode clampedMode(int mode)
{
    return EditMode(std::clamp(mode, int(EmSelect), int(EmGCode)));
}

EditMode storedMode(const QString &key, EditMode def)
{
    return clampedMode(Ini::getInt(key, def));
}

} // namespace

FrmMain::FrmMain(const QString &startFile, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::FrmMain),
      fileOps(kindName(FileKind::Project), defaultSuffix(FileKind::Project), this),
      frmOptions(std::make_unique<FrmOptions>()), frmUpdater(std::make_unique<FrmUpdater>())
{
    // Started first because animatePanels reads it, and a resize of the central widget can call
    // that before the first tick.
    panelClock.start();
    ui->setupUi(this);
    // The clipping sides are narrow boxes by design; the three share the font the widest of them needs.
    const QList<QComboBox *> sides = {ui->cbClipSideX, ui->cbClipSideY, ui->cbClipSideZ};
    QFont sideFont = font();
    for (QComboBox *side : sides) {
        fitComboFont(side);
        // Qt gives a pixel size of -1 for a font set in points, so the first side's font is taken
        // whatever its size. After that the smallest wins: sizes 12, 10 and 11 leave all three
        // boxes at 10.
        if (side->font().pixelSize() < sideFont.pixelSize() || sideFont.pixelSize() <= 0)
            sideFont = side->font();
    }
    for (QComboBox *side : sides)
        side->setFont(sideFont);
    setAcceptDrops(true);
    // Before anything can paint the view, which reads the panel.
    gcodePanel = std::make_unique<GCodePanelController>(
        gcodePanelWidgets(ui), gcodeModel, programStats, [this] { return workArea(); }, lineCursor, clipHoverBox);
    connect(gcodePanel.get(), &GCodePanelController::viewChanged, ui->viewer, QOverload<>::of(&QWidget::update));
    // In edit-mode order: the drop plane's panel comes before the support panel.
    modePanels = std::make_unique<ModePanels>(
        QList<QWidget *>{ui->pSelect, ui->pMove, ui->pRotate, ui->pScale, ui->pDropPlane, ui->pSupport, ui->pGCode},
        ui->centralWidget, ui->pKeyFrames);
    ui->pKeyFrames->hide();
    keyFramePlayer = std::make_unique<KeyFramePlayer>(keyFramePlayerWidgets(ui), ui->viewer);
    keyFramePlayer->loadKeyFrames();
    // The slot runs inside the emit, so its work on fileOps.buffer is done by the time the emitter
    // goes on.
    connect(&fileOps, &FileOps::fileOp, this, &FrmMain::on_fileOp, Qt::DirectConnection);
    life = std::make_unique<WindowLife>(
        WindowLifeParts{fileOps, project, *frmOptions, *frmUpdater, this, [this](EndCause e) { storeSettings(e); }});
    connect(frmOptions.get(), &FrmOptions::updateCheckRequested, this, [this] { checkUpdatesRequested = true; });
    // The update dialog has no parent: when it closes, nothing but a window manager would give the keyboard back,
    // and without one every key would go nowhere.
    connect(frmUpdater.get(), &QDialog::finished, this, [this] {
        if (!QApplication::activeModalWidget())
            activateWindow();
    });
    slicerParams.fromJson(Ini::getString("slicerParams", QString()).toUtf8());
    GlViewer *viewer = ui->viewer;
    viewer->camera.fromJson(Ini::getString("cam", QString()).toUtf8());
    // The view keeps plain pointers to this window and its members. The destructor clears them
    // again, because the view outlives those members.
    viewer->frmMain = this;
    viewer->project = &project;
    viewer->fileOps = &fileOps;
    viewer->move(0, 0);
    ui->centralWidget->installEventFilter(this);
    viewer->installEventFilter(this);
    // Installed on the application, the filter sees the events of other windows and dialogs too.
    // As a child of this window it is deleted with it, which also removes it from the application.
    qApp->installEventFilter(new KeyFilter(this));
    transformPanels = std::make_unique<TransformPanels>(ui, project, fileOps, viewer, autoDrop);
    for (QDoubleSpinBox *b : transformPanels->transformSpinBoxes)
        b->installEventFilter(this);
    resetTransformPanels();
    setupObjectList();
    // The toolbar's callbacks go through commands, so that object has to exist before a button is
    // run or tested.
    commands = std::make_unique<WindowCommands>(*this);
    toolbar = std::make_unique<Toolbar>([this](Command c) { commands->run(c); },
                                        [this](EnabledTest t) { return commands->enabled(t); });
    program = std::make_unique<WindowProgram>(
        WindowProgramParts{gcodeModel, *gcodePanel, viewer, ui->lGCodeFileName, ui->centralWidget, busyDepth,
                           [this] { setEditMode(EmGCode); }, ui->pGCodeLoad, ui->lGCodeLoad, ui->bGCodeLoadCancel});
    drop = std::make_unique<WindowDrop>(WindowDropParts{project, fileOps, viewer, this, [this] { return isBusy(); },
                                                        [this] {
                                                            transformPanels->endEdit();
                                                            setWorkspace(0);
                                                        },
                                                        [this](const QString &path) {
                                                            setWorkspace(2);
                                                            program->loadFile(path);
                                                        },
                                                        [this] { setWorkspace(0); }});
    connect(ui->bPrintGCode, &QAbstractButton::clicked, this, [this] { program->print(); });
    // The overlay buttons offer what these did.
    for (QWidget *b : {ui->bLoadGCode, ui->bSaveGCode, ui->bClearGCode, ui->bPrintGCode, ui->bClipRedraw})
        b->hide();
    // The G-code page starts with the empty program under its own name, not the form's placeholder.
    ui->lGCodeFileName->setText(emptyGCodeLabel);
    gcodePanel->initGCodePanel();

    life->openStart(startFile, [this](const QString &file) {
        // A program is loaded once the window shows, so that its buttons do not wait for a large one.
        if (isGCodeFile(file) && fileExists(file))
            startProgram = file;
        else
            openFile(file, true);
        ui->viewer->camera.reset(true);
    });

    // Both remembered modes are read before the start mode is chosen, as that choice may fall back
    // on lastNonGCodeMode. With a model named at start and EmGCode stored from the last run, the
    // window opens in lastNonGCodeMode; with a G-code file named it opens in EmGCode.
    viewer->lastNonGCodeMode = storedMode("lastNonGCodeMode", viewer->lastNonGCodeMode);
    viewer->lastObjectMode = storedMode("lastObjEditMode", viewer->lastObjectMode);
    int mode = Ini::getInt("lastEditMode", EmMove);
    // A file named at start is shown on its page, not hidden behind the page the last run ended on.
    if (!startFile.isEmpty())
        mode = !startProgram.isEmpty() ? EmGCode : (mode == EmGCode ? viewer->lastNonGCodeMode : mode);
    setEditMode(mode);
    // The position starts at its target, so the window does not open with a slide from another
    // page.
    workspacePosition = float(workspace);

    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &FrmMain::onTimer);
    // The interval of 15 ms matches the smallest step that onTimer passes to tick.
    timer->start(15);

    gcodePanel->updateClipRanges();
    syncToggles();
    restoreWidgets(persistedWidgets());
    // The current value is passed as the default, so a setting that was not stored yet leaves the
    // member as it is initialised.
    frmSlicerIsSimple = Ini::getInt("frmSlicerIsSimple", frmSlicerIsSimple) != 0;
    autoDrop = Ini::getInt("autoDrop", autoDrop) != 0;
    viewGCode = Ini::getInt("viewGCode", viewGCode) != 0;
    viewStats = Ini::getInt("viewStats", viewStats) != 0;
    restoreWindowGeometry(this);
}

FrmMain::~FrmMain()
{
    // The view is a child widget and goes after the members it points to; events on its way out find none.
    GlViewer *viewer = ui->viewer;
    viewer->frmMain = nullptr;
    viewer->project = nullptr;
    viewer->fileOps = nullptr;
    // This frees the form's struct of pointers, not the widgets, which Qt deletes as children of
    // the window in the base class destructor.
    delete ui;
}

QString FrmMain::titleBase()
{
    return QString("Stratel 1.08 beta #%1  ").arg(buildNumber());
}

// The constructor restores this list and storeSettings saves it, so a widget added here is handled
// both ways. Of the two pairs of angle snap widgets the first is enough: its slots write the
// shared values, and syncToggles copies those to the second pair.
QList<QWidget *> FrmMain::persistedWidgets() const
{
    return {ui->seMinSteepness,  ui->seSupportBarScale, ui->seSupportBarThickness,
            ui->cbGCodeColoring, ui->chAngleSnap_1,     ui->seAngleSnap_1,
            ui->chClipping,      ui->chShowTravel,      ui->chShowLegend,
            ui->cbClipSideX,     ui->cbClipSideY,       ui->cbClipSideZ,
            ui->slClipX,         ui->slClipY,           ui->slClipZ};
}

// ---- Life cycle

void FrmMain::startupStep()
{
    // The timer just sets a flag. A later tick looks at it together with startSettled(), so the
    // delayed startup comes after one second at the earliest and later when a start file is still
    // loading or being drawn.
    QTimer::singleShot(1000, this, [this] { delayedStartupDue = true; });
    life->firstTick();
    // A zero timer lets the current tick finish before the load, which may handle events, begins.
    if (!startProgram.isEmpty())
        QTimer::singleShot(0, this, &FrmMain::loadStartProgram);
}

void FrmMain::loadStartProgram()
{
    // A program that cannot be read or parsed is reported; the window goes on with what it has.
    try {
        openFile(startProgram, true);
    } catch (...) {
        handleException(exceptionText());
    }
    // Cleared after a failure as well, since startSettled() waits for it to be empty and the
    // delayed startup would otherwise not come.
    startProgram.clear();
}

// Without a start file this is true at once. Otherwise it needs a first paint of the view, noted
// by eventFilter, and then no load pending or running, a whole picture and no long operation.
bool FrmMain::startSettled() const
{
    // A large program loads in chunks and its first picture takes several frames; a modal box opened meanwhile
    // would stand over half a picture until answered.
    return !life->startFileNamed() ||
           (startPainted && startProgram.isEmpty() && !program->isLoading() && ui->viewer->pictureWhole() && !isBusy());
}

void FrmMain::delayedStartup()
{
    life->delayedStartup();
}

void FrmMain::closeEvent(QCloseEvent *event)
{
    if (life->mayClose())
        event->accept();
    else
        event->ignore();
}

bool FrmMain::keepSession()
{
    return life->keepSession();
}

// The answer is true whether or not the session could be kept; the result of keepSession() is
// dropped.
bool FrmMain::endAtLogout(bool)
{
    keepSession();
    return true;
}

void FrmMain::endForSession()
{
    life->endForSession();
}

void FrmMain::keepSessionWithoutDisplay()
{
    life->keepWithoutDisplay();
}

// WindowLife calls this through the callback given to it in the constructor, and the keys must
// match those read there. Key frames are saved just when their panel is visible and the display
// still exists, as the last test reads a widget and saving may open a box.
void FrmMain::storeSettings(EndCause ending)
{
    const GlViewer *viewer = ui->viewer;
    paramsChanged();
    Ini::setString("cam", QString::fromUtf8(viewer->camera.toJson()));
    saveWidgets(persistedWidgets());
    Ini::setInt("lastNonGCodeMode", viewer->lastNonGCodeMode);
    Ini::setInt("lastObjEditMode", viewer->lastObjectMode);
    Ini::setInt("lastEditMode", viewer->mode);
    Ini::setInt("frmSlicerIsSimple", frmSlicerIsSimple ? 1 : 0);
    Ini::setInt("autoDrop", autoDrop ? 1 : 0);
    Ini::setInt("viewGCode", viewGCode ? 1 : 0);
    Ini::setInt("viewStats", viewStats ? 1 : 0);
    saveWindowGeometry(this);
    // A failed write is said in a box when the user closed the window, else in the log; the window still closes.
    if (ending != EndCause::DisplayLost && ui->pKeyFrames->isVisible())
        keyFramePlayer->saveKeyFrames(ending == EndCause::Window);
}

// ---- Heartbeat

void FrmMain::onTimer()
{
    float dt = 0.015f;
    if (tickClock.isValid()) {
        // The real time since the last tick is held between 15 ms and half a second. A tick that
        // comes 40 ms after the last gives 0.04, while one after a ten second slice gives 0.5, so
        // animations and key frame playback do not leap ahead.
        dt = clamp(float(tickClock.nsecsElapsed()) * 1e-9f, 0.015f, 0.5f);
        tickClock.restart();
    } else {
        tickClock.start();
    }
    tick(dt);
}

// One heartbeat. State is brought up to date first, then flagged work is started, and messages of
// other processes come last. Steps that change the picture ask for an update instead of painting,
// so several of them in one tick cost one paint.
void FrmMain::tick(float dt)
{
    GlViewer *viewer = ui->viewer;
    gcodePanel->updateClipRanges();
    if (approach(workspacePosition, float(workspace), smoothingFactor(dt, 0.7f, 0.25f), 0.001f))
        viewer->update();
    updateTitle();
    btnSys.setSlideTarget(viewer->overlayLevel < 2 ? 1.0f : -0.2f);
    if (btnSys.animate(dt))
        viewer->update();
    refreshObjectList();
    syncTransformPanels();
    animatePanels();
    if (gcodePanel->updateClipHoverBox())
        viewer->update();
    // The flag is cleared before the update is requested, so that setting it again during the
    // paint brings another update at the next tick.
    if (viewer->animating) {
        viewer->animating = false;
        viewer->update();
    }
    gcodePanel->updateLineCursor();
    syncToggles();
    if (!firstTickDone) {
        // Set before the call, so that a tick arriving while startupStep still runs would not
        // start it a second time.
        firstTickDone = true;
        startupStep();
    }
    if (delayedStartupDue && startSettled()) {
        // Cleared here and not in delayedStartup, or the ticks before that call could queue it
        // again.
        delayedStartupDue = false;
        // After the tick: the box runs an event loop of its own.
        QTimer::singleShot(0, this, &FrmMain::delayedStartup);
    }
    // The developer switch slices again at every tick while its file exists; not into a running slice or load,
    // and not behind the box that reports the last slice's error.
    if (!isBusy() && !QApplication::activeModalWidget() && fileExists(devSwitchPath("c:/hdConsts.dat")))
        sliceNow([](int, const QByteArray &) {}, false);
    keyFramePlayer->playKeyFrames(dt);
    if (viewer->mode == EmGCode)
        gcodePanel->updateGCodeStats();
    if (checkUpdatesRequested) {
        // The options dialog's signal just sets this flag, so the check starts from the tick and
        // not inside the dialog's own signal. Several requests between two ticks become one check.
        checkUpdatesRequested = false;
        frmUpdater->check(true);
    }
    // A verified update ends the program; closing opens its download page. The timer outlives the closed window
    // by a few ticks, which must not close it, and open the page, again.
    if (isVisible() && !frmUpdater->downloadedUpdate().isEmpty())
        close();
    flushTimer += dt;
    // Settings are flushed about every five seconds. The sum uses the limited dt, so a long block
    // of the event loop counts for no more than half a second.
    if (flushTimer > 5.0f) {
        flushTimer = 0;
        life->flushSettings();
    }
    // Not updated while minimized, so it keeps the state from before; handleMessage uses it to
    // bring the window back maximized or normal.
    if (!isMinimized())
        wasMaximized = isMaximized();
    // A long operation's processEvents must not open a file underneath it; the messages wait for it to end.
    QByteArray message;
    // The busy test comes before the receive, so a message is not taken from the queue without
    // being handled. It is repeated for each message, as handling one may start a long operation.
    while (!isBusy() && ipc_receive(message))
        handleMessage(message);
}

void FrmMain::updateTitle()
{
    QString title;
    if (ui->viewer->mode == EmGCode) {
        const QString name = ui->lGCodeFileName->text();
        // The star marks unsaved work. On the G-code page it follows from the label's prefix, so a
        // program labelled "Unsaved GCode: part" gets one; on the other pages it follows from
        // savedCnt being other than 0.
        title = titleBase() + " GCode:[" + name + "]" + (name.startsWith("Unsaved GCode: ") ? "*" : "");
    } else {
        title = titleBase() + " Project:[" + fileOps.fileName + "]" + (fileOps.savedCnt != 0 ? "*" : "");
    }
    // This runs at every tick, so the title is set just when it differs.
    if (title != windowTitle())
        setWindowTitle(title);
}

// Copies the shared flags to the buttons and both snap panels, with a repaint just when a button
// changes. Qt's setters signal only on a real change, so the slots that write the snap values back
// do not set off a loop.
void FrmMain::syncToggles()
{
    const std::pair<Btn *, bool> toggles[] = {
        {toolbar->btnAutoDrop, autoDrop}, {toolbar->btnViewGCode, viewGCode}, {toolbar->btnViewStats, viewStats}};
    for (const auto &t : toggles) {
        if (t.first->selected != t.second) {
            t.first->selected = t.second;
            ui->viewer->update();
        }
    }
    // The rotate and drop-plane panels show one shared snap setting; their slots write changes back.
    for (QCheckBox *c : {ui->chAngleSnap_1, ui->chAngleSnap_2})
        c->setChecked(angleSnap);
    for (QDoubleSpinBox *s : {ui->seAngleSnap_1, ui->seAngleSnap_2})
        s->setValue(angleSnapStep);
}

// Understands "focus", "open PATH" and "showline ...", and drops other messages before the window
// is raised. The path is whatever follows the five characters of "open ", so spaces in it survive:
// "open /tmp/a b.stl" opens "/tmp/a b.stl".
void FrmMain::handleMessage(const QByteArray &message)
{
    const bool open = message.startsWith("open ");
    if (message != "focus" && !open && !message.startsWith("showline "))
        return;
    const bool minimized = isMinimized();
    bringWindowToFront(this);
    if (minimized) {
        if (wasMaximized)
            showMaximized();
        else
            showNormal();
    }
    if (!open) {
        if (const auto request = parseShowLine(message))
            program->showLine(*request);
        return;
    }
    const QString path = QString::fromUtf8(message.mid(5));
    if (!openFile(path, true))
        return;
    GlViewer *viewer = ui->viewer;
    // A model joins a scene the user may be looking at, so the camera stays as it is for one; a
    // project or a program replaces what was shown.
    if (isProjectFile(path) || isGCodeFile(path))
        viewer->camera.reset(false);
    if (isProjectFile(path) || isModelFile(path))
        setEditMode(viewer->lastObjectMode);
}

// ---- Edit modes and workspaces

void FrmMain::setEditMode(int mode)
{
    const EditMode m = clampedMode(mode);
    if (Btn *b = btnSys.find(modeCaptions[m]))
        b->select();
    const int w = pageOfMode(m);
    GlViewer *viewer = ui->viewer;
    // When the page changes, the stale mark, the page being left and the new page are all set
    // before repaint(), because that call paints at once instead of waiting for the event loop. A
    // change of mode within one page skips this.
    if (workspace != w) {
        viewer->pageCacheStale = true;
        viewer->previousWorkspace = workspace;
        workspace = w;
        viewer->repaint();
    }
    viewer->setMode(m);
}

void FrmMain::setWorkspace(int w)
{
    // Numbers outside the range stop at the nearest page, so stepping back from page 0 stays
    // there. The objects page returns to the mode last used on it, while each of the others has a
    // single mode.
    switch (std::clamp(w, 0, 2)) {
    case 0:
        setEditMode(ui->viewer->lastObjectMode);
        break;
    case 1:
        setEditMode(EmSupport);
        break;
    default:
        setEditMode(EmGCode);
        break;
    }
}

// ---- Keys

bool FrmMain::handleKeyPress(const QString &keyText)
{
    return commands->handleKey(keyText);
}

// ---- The commands of the toolbar and the keys

void FrmMain::undo()
{
    // The poses have to be taken before the undo replaces the transforms. Afterwards the objects
    // are shown where they stood and move to their restored places from there.
    rememberPoses();
    fileOps.undo();
    restorePoses();
}

void FrmMain::redo()
{
    rememberPoses();
    fileOps.redo();
    restorePoses();
}

// Keeps the target transform of each object, not the pose shown at this moment, together with its
// name.
void FrmMain::rememberPoses()
{
    rememberedPoses.clear();
    for (const Obj &o : project.objects)
        rememberedPoses.append({o.displayName, o.transform});
}

// Matches by name, since the undo or redo may have replaced the objects themselves. An object that
// is gone is skipped, and one that has come back without a remembered pose keeps its own. Only
// display is written, so the restored transform is untouched.
void FrmMain::restorePoses()
{
    for (const auto &pose : std::as_const(rememberedPoses))
        if (Obj *o = project.findObject(pose.first))
            o->display = pose.second;
}

// ---- Files

bool FrmMain::openFile(const QString &path, bool showErrors)
{
    // Answers false in both cases; showErrors decides just whether the reason is logged and shown.
    // It covers the refusals made here, not errors from the loaders called below.
    const auto refuse = [showErrors](const QString &text) {
        if (showErrors) {
            qDebug().noquote() << text;
            messageBox(text);
        }
        return false;
    };
    // Existence is tested before the type, so a missing file with an unknown suffix is reported as
    // missing.
    if (!fileExists(path))
        return refuse(isLinkLoop(path) ? linkLoopText(path) : "File not found: \"" + path + "\"");
    if (isProjectFile(path))
        return fileOps.open(path, true);
    if (isModelFile(path))
        return addObj(path);
    if (isGCodeFile(path))
        return program->loadFile(path);
    return refuse("Unsupported type of file: \"" + path + "\"");
}

bool FrmMain::addObj(const QString &path)
{
    ModelLoad load;
    if (!addModel(project, path, true, load)) {
        handleException(load.refusal);
        return false;
    }
    // The new object is placed before chg records the step, so that one undo takes back both the
    // adding and the placing. The message boxes come after that, when the project is already in
    // its final state.
    const Placement placement = placeLastInVolume(project, workArea());
    transformPanels->endEdit();
    fileOps.chg("add(" + fileNameOf(path) + ")");
    ui->viewer->update();
    const QString said =
        placementMessage(placement, fileNameOf(path), project.objects.last().boundingBox(), workArea());
    if (!said.isEmpty())
        messageBox(said);
    if (!load.warnings.isEmpty())
        messageBox(load.warnings);
    return true;
}

void FrmMain::addObj()
{
    const QString path = askModelFile();
    // The path is empty when the user cancels the file dialog.
    if (!path.isEmpty())
        addObj(path);
}

QString FrmMain::askModelFile()
{
    return openFileDialog(this, "Open model", QString(), dialogFilter(FileKind::Model), "model");
}

void FrmMain::removeObj()
{
    // With nothing selected the method ends here, so that no empty undo step is recorded.
    if (!project.hasSelection())
        return;
    project.deleteSelected();
    fileOps.chg("remove");
    ui->viewer->update();
}

// ---- Object list

void FrmMain::setupObjectList()
{
    objectList = std::make_unique<ObjectList>(ui->objListView, project, [this] { ui->viewer->update(); });
}

void FrmMain::refreshObjectList()
{
    objectList->refresh();
}

void FrmMain::exportModel()
{
    exportModels(project, fileOps.fileName, ui->centralWidget);
}

void FrmMain::on_fileOp(FileOpEnum request)
{
    const FollowResult followed = projectFileOp(project, request, fileOps.buffer);
    // The notice is put off because this slot runs inside a FileOps call, and a modal box here
    // would handle events in the middle of it.
    if (followed.dropped > 0)
        messageBoxLater(this, QString("%1 support column(s) no longer stood under the part they held after this "
                                      "change and were removed. Undo brings them back.")
                                  .arg(followed.dropped));
    // Both requests replace the objects, so an edit still open in the transform panels must end
    // before it can be applied to objects it was not begun on.
    if (request == LoadDocument || request == RestoreSnapshot) {
        transformPanels->endEdit();
        ui->viewer->update();
    }
}

// ---- Slicing and G-code

void FrmMain::sliceNow(const SliceProgress &progress, bool noLoad)
{
    // A second slice could otherwise start from the events that the progress callback handles. The
    // exception is a QString, as with the other errors of this program.
    if (isBusy())
        throw QString("FATAL ERROR: Already slicing.");
    QElapsedTimer clock;
    clock.start();
    QByteArray text;
    QStringList notes;
    {
        // The guard covers the slice alone. It is released at the end of the block, also when the
        // slice throws, so the window no longer counts as slicing when the load begins.
        const BusyGuard busy = holdBusy();
        text = sliceProject(progress, &notes);
    }
    qDebug() << clock.elapsed();
    // The load takes the text only when it succeeds: a failed one leaves text, label and name as they were.
    if (noLoad)
        program->keepText(text);
    else
        loadGCode(text, unsavedGCodeLabel(fileOps.fileName));
    updateGCodeName();
    if (!notes.isEmpty())
        messageBoxLater(this, notes.join('\n'));
}

// Shared by the foreground and background slices. Threads are set anew each time, so changed
// options apply to the next slice. If sliceChecked throws, notes is left as it was.
QByteArray FrmMain::sliceProject(const SliceProgress &progress, QStringList *notes)
{
    setThreads(frmOptions->maxCores(), frmOptions->threadPriority());
    const QByteArray text = sliceChecked(project, slicerParams, workArea(), progress, sliceInput());
    *notes = sliceNotes(slicerParams, project.sliceBottom);
    return text;
}

void FrmMain::sliceBackground()
{
    if (isBusy()) {
        program->sayLoadUnderWay();
        return;
    }
    qDebug() << "bkg slicer";
    QStringList notes;
    // The function captures notes by reference, and notes is read right after this call, so slice
    // has to be finished with the function by the time it returns.
    program->slice(unsavedGCodeLabel(fileOps.fileName), printBaseName(), [&](const SliceProgress &progress) {
        QElapsedTimer clock;
        clock.start();
        qDebug() << "bkg slicer 1";
        const QByteArray text = sliceProject(progress, &notes);
        qDebug() << "bkg slicer 2";
        qDebug() << clock.elapsed();
        return text;
    });
    if (!notes.isEmpty())
        messageBoxLater(this, notes.join('\n'));
}

void FrmMain::showFrmSlicer()
{
    // With Shift held no dialog opens. sliceBackground makes its own busy test, so this branch may
    // come before the one below.
    if (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) {
        sliceBackground();
        return;
    }
    if (isBusy()) {
        program->sayLoadUnderWay();
        return;
    }
    sliceRequested = false;
    // Each round opens one of the two dialogs and goes on while the user asks for the other.
    // Starting simple, a switch to expert flips the flag to false and the expert dialog opens;
    // closing that one without a switch ends the loop. The flag keeps the last choice for the next
    // call and is stored with the settings.
    for (bool another = true; another;) {
        if (frmSlicerIsSimple) {
            FrmSlicerSimple dialog;
            dialog.frmMain = this;
            dialog.exec();
            another = dialog.switchToExpert;
        } else {
            FrmSlicer dialog;
            dialog.frmMain = this;
            // The dialog works on its own copy of the values, filled in here and read back after
            // exec().
            dialog.writeParams(slicerParams);
            dialog.exec();
            // The expert dialog has no Cancel: its values are kept however it closed.
            dialog.readParams(&slicerParams);
            another = dialog.switchToSimple;
        }
        if (another)
            frmSlicerIsSimple = !frmSlicerIsSimple;
    }
    // A slice made in a dialog kept its text with noLoad, and it is loaded here, once the dialogs
    // are gone. Without a slice the program on show stays.
    if (sliceRequested) {
        sliceRequested = false;
        loadGCode(program->text(), unsavedGCodeLabel(fileOps.fileName));
    }
}

// Writes the parameters as JSON under the key the constructor reads; storeSettings calls it too.
void FrmMain::paramsChanged()
{
    Ini::setString("slicerParams", QString::fromUtf8(slicerParams.toJson()));
}

void FrmMain::recordUndoStep(const QString &description)
{
    fileOps.chg(description);
    ui->viewer->update();
}

void FrmMain::updateGCodeName()
{
    program->setName(printBaseName());
}

// Offers both the project's file name and the first object's name, the latter empty for a project
// without objects, and leaves the choice to gcodeBaseName.
QString FrmMain::printBaseName() const
{
    return gcodeBaseName(fileOps.fileName, project.objects.isEmpty() ? QString() : project.objects.first().displayName);
}

// Names what is being sliced: the project's file name without its folder, or else the objects, as
// in "a.stl, b.stl". An unsaved project without objects still gets a readable text.
QString FrmMain::sliceInput() const
{
    if (!fileOps.fileName.isEmpty())
        return fileNameOf(fileOps.fileName);
    QStringList names;
    for (const Obj &o : project.objects)
        names << o.displayName;
    return names.isEmpty() ? QString("the empty project") : names.join(", ");
}

void FrmMain::loadGCode(const QByteArray &gcode, const QString &name)
{
    program->load(gcode, name);
}

void FrmMain::loadGCodeDirect(const QByteArray &gcode, const QString &name)
{
    program->loadDirect(gcode, name);
}

void FrmMain::on_bLoadGCode_clicked()
{
    program->chooseAndLoad();
}

void FrmMain::on_bSaveGCode_clicked()
{
    program->chooseAndSave();
}

void FrmMain::on_bClearGCode_clicked()
{
    program->clear();
}

// ---- Transform panels and their buttons

void FrmMain::syncTransformPanels()
{
    transformPanels->sync();
}

bool FrmMain::isTransformBox(const QObject *o) const
{
    // eventFilter passes whatever object it watches; the cast gives null for one that is no
    // widget.
    return transformPanels->isTransformBox(qobject_cast<const QWidget *>(o));
}

void FrmMain::on_bSelectAll_clicked()
{
    project.selectAll();
    ui->viewer->update();
}

void FrmMain::on_bSelectNone_clicked()
{
    project.selectNone();
    ui->viewer->update();
}

void FrmMain::on_bGenSupport_clicked()
{
    {
        // The guard and the input lock cover just the generation, whose callback handles events to
        // show the bars growing. Both are released before the view gets the focus and the undo
        // step is recorded.
        const BusyGuard busy = holdBusy();
        const InputLock lock = program->lockInput();
        // The bars appear as they are generated: unlike a long program, the page is quick to render anew.
        ui->viewer->holdPage = false;
        project.generateSupports(supportOptions(float(ui->seSupportBarThickness->value()),
                                                float(ui->seMinSteepness->value()), slicerParams, workArea()),
                                 [this] {
                                     ui->viewer->update();
                                     QCoreApplication::processEvents();
                                 });
    }
    ui->viewer->setFocus(Qt::OtherFocusReason);
    fileOps.chg("Supports generated");
    ui->viewer->update();
}

void FrmMain::on_bClearSupport_clicked()
{
    project.supports.clear();
    // Cleared along with the list and before chg, so that the recorded step finds the two in
    // agreement.
    project.supportsValid = false;
    fileOps.chg("Supports cleared");
    ui->viewer->update();
}

// ---- Printing

void FrmMain::printViaHost()
{
    program->print();
}

// ---- Drag and drop

void FrmMain::dragEnterEvent(QDragEnterEvent *event)
{
    drop->enter(event);
}

void FrmMain::dragMoveEvent(QDragMoveEvent *event)
{
    drop->move(event);
}

void FrmMain::dragLeaveEvent(QDragLeaveEvent *)
{
    drop->leave();
}

void FrmMain::dropEvent(QDropEvent *event)
{
    drop->drop(event);
}

// ---- Panels

void FrmMain::animatePanels()
{
    // Called from the tick and also from a resize, so it measures the time with its own clock
    // instead of taking the tick's dt. An extra call between two ticks then advances the panels by
    // just the time that has passed.
    const GlViewer *viewer = ui->viewer;
    PanelInputs in;
    in.mode = viewer->mode;
    in.overlayLevel = viewer->overlayLevel;
    in.leftButton = viewer->mouse.current.button == 1;
    in.mouse = QPoint(viewer->mouse.current.x, viewer->mouse.current.y);
    in.view = viewer->size();
    in.alignment = frmOptions->editorPanelAlignment();
    in.autoHide = frmOptions->editorPanelAutoHide();
    const int page = pageOfMode(clampedMode(viewer->mode));
    // Only the button bars of the page on show are passed on, by the place where they rest and not
    // where a slide has them now.
    for (const BtnGrp *bar : qAsConst(btnSys))
        if (bar->page == page)
            in.bars.append(bar->restingRect(in.view));
    const float dt = float(panelClock.nsecsElapsed()) * 1e-9f;
    panelClock.restart();
    modePanels->animate(in, dt);
}

// Watches the view, the central widget and the transform spin boxes. Returning false lets the
// event go on to its receiver; Escape in a spin box is the one exception. The cast to a spin box
// holds because isTransformBox has already confirmed the object.
bool FrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->viewer && event->type() == QEvent::Paint)
        startPainted = true;
    if (watched == ui->centralWidget && event->type() == QEvent::Resize) {
        // The view is placed by hand at the corner of the central widget, so it has to follow that
        // widget's size here. The panels are moved at once instead of at the next tick.
        ui->viewer->resize(static_cast<QResizeEvent *>(event)->size());
        animatePanels();
    }
    if (isTransformBox(watched)) {
        transformPanels->handleEvent(static_cast<QDoubleSpinBox *>(watched), event);
        // Escape ends at the box, which has no use for it: passed on to its parents it would deselect.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            return true;
    }
    return false;
}

QImage FrmMain::renderPreview(GCodeModel *model, int width, int height, Camera &camera, SectionPlanes *section,
                              int layer, int highlightKind, V3f headPosition, WorkArea workArea)
{
    return ui->viewer->renderPreview(model, width, height, camera, section, layer, highlightKind, headPosition,
                                     workArea);
}

// ---- The support, rotate and drop-plane panels

void FrmMain::on_seMinSteepness_valueChanged(double)
{
    ui->viewer->update();
}

void FrmMain::on_chAngleSnap_1_toggled(bool b)
{
    // The slots of both panels write the same member, and the next tick's syncToggles brings the
    // other panel's widget in line.
    angleSnap = b;
}

void FrmMain::on_chAngleSnap_2_toggled(bool b)
{
    angleSnap = b;
}

void FrmMain::on_seAngleSnap_1_valueChanged(double v)
{
    angleSnapStep = float(v);
}

void FrmMain::on_seAngleSnap_2_valueChanged(double v)
{
    angleSnapStep = float(v);
}

// ---- What the view reads of the panels

const ViewOptions &FrmMain::options() const
{
    // This and the getters below are how the view reads the panels, through its frmMain pointer.
    // They keep no copies, so the view gets the state of the widgets at the time of the call.
    return *frmOptions;
}

int FrmMain::firstVisibleGCodeLayer() const
{
    return gcodePanel->firstVisibleGCodeLayer();
}

int FrmMain::currentGCodeLayer() const
{
    return gcodePanel->currentGCodeLayer();
}

int FrmMain::currentGCodeLine() const
{
    return gcodePanel->currentGCodeLine();
}

bool FrmMain::gcodeLineRange(int &first, int &current)
{
    return gcodePanel->gcodeLineRange(first, current);
}

const SelectedSegment *FrmMain::gcodeHead()
{
    return gcodePanel->gcodeHead();
}

ColorMode FrmMain::gcodeColoring() const
{
    return gcodePanel->gcodeColoring();
}

bool FrmMain::showLegend() const
{
    return gcodePanel->showLegend();
}

bool FrmMain::showTravel() const
{
    return gcodePanel->showTravel();
}

SectionPlanes FrmMain::sectionPlanes() const
{
    return gcodePanel->sectionPlanes();
}

double FrmMain::minSteepness() const
{
    return ui->seMinSteepness->value();
}

// Thickness times scale, so 0.5 at a scale of 2 gives 1. Support generation takes the thickness
// without the scale, so changing the scale leaves generated supports as they are.
float FrmMain::supportBarThickness() const
{
    return float(ui->seSupportBarThickness->value() * ui->seSupportBarScale->value());
}

void FrmMain::setMoveValues(const V3f &v)
{
    // The three setters hand values to the transform panels, the opposite direction to the getters
    // above.
    transformPanels->setMoveValues(v);
}

void FrmMain::setRotateValues(const V3f &v)
{
    transformPanels->setRotateValues(v);
}

void FrmMain::setScaleValues(const V3f &v)
{
    transformPanels->setScaleValues(v);
}

void FrmMain::resetTransformPanels()
{
    transformPanels->reset();
}

bool FrmMain::keyFramePathVisible() const
{
    return keyFramePlayer->pathVisible();
}

int FrmMain::keyFrameCount() const
{
    // The key frame getters ask the player, which exists from the constructor on. An index passed
    // to them goes on unchecked from here, so callers should keep it below the matching count.
    return keyFramePlayer->keyFrames.size();
}

V3f FrmMain::keyFrameEye(int i) const
{
    return keyFramePlayer->keyFrameEye(i);
}

QVector<V3f> FrmMain::cameraPath() const
{
    return keyFramePlayer->keyFrames.cameraPath();
}

quint64 FrmMain::keyFramesRevision() const
{
    return keyFramePlayer->keyFrames.revision();
}

int FrmMain::virtualFrameCount() const
{
    return keyFramePlayer->keyFrames.virtualCount();
}

V3f FrmMain::virtualFrameEye(int i) const
{
    return keyFramePlayer->virtualFrameEye(i);
}

int FrmMain::currentKeyFrame() const
{
    return keyFramePlayer->currentKeyFrame();
}
