#pragma once
// The project a run keeps for the next start in the data folder, "_lastUnsavedProject.stprj": the untitled project
// whenever the program ends, and a changed named project when the session ends under it (a signal, the session
// manager at logout, the display gone), so that the user's file keeps its last save. Work kept from an ended
// session comes back counted as changed until it is saved or discarded: nobody chose to keep it unsaved.
#include <QString>

class FileOps;

enum class Ending {
    Closed,       // the user closed the window and answered whether to save
    SessionEnded, // nobody was asked: a signal, the session manager's request at logout
    DisplayLost,  // as SessionEnded, and with no window system left to say anything in
};

class KeptWork
{
public:
    explicit KeptWork(FileOps &fileOps) : fileOps(fileOps) {}

    static QString path();
    // At a start without a file to open: the kept project, untitled; false when none came back.
    bool restore();
    // The document is no longer the one the file holds (the welcome project replaced it): the file is another
    // run's work again.
    void disown() { ours = false; }
    // Names the last project in the settings, or writes the project to the file; false when the file could not
    // be written (said through the FileOps' report).
    bool keep(Ending ending);

private:
    FileOps &fileOps;
    // The file holds this run's document: it was opened at start or written by this run. Until then the file is
    // another run's work, kept once as a backup before this run first replaces it.
    bool ours = false;
};
