#pragma once
// The project a run keeps for the next start, "_lastUnsavedProject.stprj": the untitled project whenever the program
// ends, and a changed named project when the session ends under it (a signal, the session manager at logout, the
// display gone), so that the user's file keeps its last save. Work kept from an ended session comes back counted as
// changed until it is saved or discarded: nobody chose to keep it unsaved.
//
// The work goes to the first place that can hold it: the data folder, else a folder beside the settings, else the
// session's runtime folder (a full or unusable home). A marker file beside it says that it holds changes nobody
// was asked about; the marker travels with the work, so that it holds also where the settings cannot be stored.
// Such work is never replaced nor moved by a run that has not shown it: that run keeps its own work under a name of
// its own ("_lastUnsavedProject-2.stprj", ...), or not at all when the user already answered for it.
//
// Starts that cannot reach a running instance open windows of their own, and each may keep work. A run claims the
// file that holds its work, the one it showed or wrote, for as long as it lives: no other window shows that file
// or writes over it, and the starts after show each file in turn.
#include "common/ending.h"

#include <QString>
#include <QStringList>

#include <memory>

class FileOps;
class KeptFileClaim;

class KeptWork
{
public:
    explicit KeptWork(FileOps &fileOps);
    ~KeptWork();
    KeptWork(const KeptWork &) = delete;
    KeptWork &operator=(const KeptWork &) = delete;

    // The file in each place under its usual name, most wanted first; the data folder's is the first.
    static QStringList places();
    static QString path() { return places().first(); }
    // Every file of kept work: the usual name and the numbered ones, place by place.
    static QStringList files();
    // Whether any place holds kept work: a start that finds some is no first start.
    static bool exists();

    // At a start without a file to open: a kept project that no other running window shows, untitled (work
    // nobody has seen yet first); false when none came back. A kept file that cannot be read is said with its
    // name, marked so beside it and left as it is; the next one comes back in its place, and no start tries it
    // again.
    bool restore();
    // The files of work nobody has seen that this run does not show and no other running window shows: a start
    // that opens something else says that they wait.
    QStringList waiting() const;

    struct Outcome
    {
        bool kept = true;     // false: no place could hold the work (failures say why)
        QString place;        // where it went; empty when it did not have to go anywhere
        QStringList failures; // each place that could not hold it, with the reason
    };
    // Names the last project in the settings, or writes the project to the first place that can hold it.
    // Work is unanswered for when the ending asked nobody (any but the window's).
    Outcome keep(EndCause ending);
    // Lets go of the claim at once, for a program that ends without its destructors (its display gone) once its
    // work is kept: the lock file would otherwise stay behind.
    void releaseClaim();

private:
    // Writes the document (data) to file, putting another run's answered-for work there aside once as ".bak";
    // the reason when it cannot.
    QString writeTo(const QString &file, const QByteArray &data, bool unanswered);
    // Opens a kept file as the document; what stood in the way when it cannot, else empty.
    QString openKept(const QString &file);
    // Says that the file could not be read, and why (the log also with the function that gave the reason), and
    // marks it so that starts pass it over.
    void passOver(const QString &file, const QString &failure);
    // Says beside the file that it holds changes nobody was asked about, and whether this run showed them.
    void markUnanswered(const QString &file);

    FileOps &fileOps;
    // The file that holds this run's document: opened at start or written by this run. Until then every file is
    // another run's work, kept once as a backup before this run first replaces it.
    QString ours;
    bool oursShown = false;               // this run's document came from work kept unanswered: it has been seen
    std::unique_ptr<KeptFileClaim> claim; // on ours, while this run lives
};
