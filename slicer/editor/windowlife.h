#pragma once
// The main window's start and end: which project a start opens, what the first ticks say and ask (settings that
// cannot be stored, kept work that waits, the first start's update question, the update check at start), and what
// every ending keeps: the settings, and the project for the next start (KeptWork), asking the user only when the
// user closed the window.
#include "common/ending.h"
#include "slicer/editor/keptwork.h"

#include <QString>

#include <functional>

class FileOps;
class FrmOptions;
class FrmUpdater;
class Project;
class QWidget;

// What the window's start and end work with.
struct WindowLifeParts
{
    FileOps &fileOps;
    Project &project;
    FrmOptions &options;
    FrmUpdater &updater;
    QWidget *window = nullptr; // the parent of the questions
    // The window's settings into the store (not yet to disk); a failed write of the key frames is said in a box
    // only when the user closed the window.
    std::function<void(EndCause)> storeSettings;
};

class WindowLife
{
public:
    explicit WindowLife(const WindowLifeParts &parts);

    // At construction: startFile when given (opened by openNamed, its errors said; the history starts empty),
    // else the project of the last run, else the untitled project that the last run kept. True when a file was
    // named.
    bool openStart(const QString &startFile, const std::function<void(const QString &)> &openNamed);
    // Nothing stored says otherwise and no work is kept: the welcome project and the update question. Settings
    // that cannot be read make every start look like the first, the kept work does not.
    bool isFirstStart() const { return firstStart; }
    bool startFileNamed() const { return fileNamed; }

    // The first tick: what cannot be stored and kept work that waits are said, and a first start without a file
    // shows the welcome project, its objects falling in one after the other.
    void firstTick();
    // Once the start has settled: removes updater leftovers, asks a first start about updates and runs the silent
    // update check when the options ask for it.
    void delayedStartup();
    // Every few seconds: the settings store to disk; a store that cannot be written is said once.
    void flushSettings();

    // The user closes the window: the project's question, then the settings and the work kept; false when the
    // window is to stay (a question answered Cancel, work no place could hold and the user stays, a download
    // page that could not be opened). A downloaded update goes when the window stays.
    bool mayClose();
    // What closing keeps, without asking: a changed named project is kept as the untitled one, so that the
    // user's file keeps its last save. False when no place could hold the work.
    bool keepSession();
    // keepSession, then the program ends: status 0 when the work was kept, 1 when nothing could hold it. Once.
    void endForSession();
    // keepSession for a display that has gone: nothing that needs the window system, failures said in the log,
    // the settings store written at once.
    void keepWithoutDisplay();

private:
    // Stores the settings and keeps the project for the next start.
    KeptWork::Outcome keep(EndCause ending);
    // keep for an ending nobody was asked about: failures go to the log, not into boxes.
    KeptWork::Outcome keepUnasked(EndCause ending);
    bool refuseClose();
    // A close whose work no place could hold: an empty project goes, discarded work goes with the reasons said,
    // else the user chooses between closing without it and staying.
    bool closeWithoutKeeping(const KeptWork::Outcome &kept, bool discarded);
    void sayIfSettingsCannotBeStored();
    // Work kept when a session ended that this start does not show (it opened something else), said in a box:
    // it is not lost.
    void sayIfKeptWorkWaits();

    WindowLifeParts parts;
    KeptWork keptWork;
    bool firstStart = false;
    bool fileNamed = false; // the welcome project does not replace it
    bool settingsProblemSaid = false;
    bool ending = false; // a signal has ended the session
};
