#pragma once
// Printing is the host's work: the slicer hands it the G-code as a file. A running host is brought to the front
// and told to open the file over the local socket; when none runs, the host is started with the file as its
// argument. Which file, and the name of a new temporary one, are decided here without touching the disk; the host
// is reached through PrintHost, so the hand-off runs in tests against a host of their own.
#include <QByteArray>
#include <QString>
#include <functional>

// Where the window's program lives, as its G-code label tells it.
enum class PrintSource {
    None,      // "Empty GCode ": there is no program
    Unsaved,   // "Unsaved GCode: " and the project's name: a slice kept only in memory
    SavedFile, // any other text is the path the program was read from or last saved to
};
PrintSource printSourceOf(const QString &label);

// A free name for a temporary print file in folder (ending with "/"): "temp_" + name + ".gco", else the first of
// "temp_" + name + "(1).gco" up to "(999)" for which exists answers false; the "(999)" name when all are taken.
// The name comes from a project's or an object's name, which may hold anything: in the file's name a "/" or a
// NUL becomes "_", and a name too long for a file name is cut after its first 233 bytes (whole characters).
QString tempPrintPath(const QString &folder, const QString &name, const std::function<bool(const QString &)> &exists);

class PrintHost
{
public:
    virtual ~PrintHost() = default;
    // Brings a running host to the front and, when file is not empty, has it open the file; false when no host
    // listens, and then nothing reached it. A host that answers it will not open the file gives its reason in
    // refusal.
    virtual bool handOver(const QString &file, QString &refusal) = 0;
    // Starts the host with the file as its one argument ("" when there is no file); why it could not be
    // started, empty when it was.
    virtual QString start(const QString &file) = 0;
};

// The printer host beside this program: the local server "Vantor", and the program "Vantor" in this program's
// folder, started detached in that folder.
class VantorHost : public PrintHost
{
public:
    bool handOver(const QString &file, QString &refusal) override;
    QString start(const QString &file) override;
};

// The window's program as the hand-off sees it.
struct PrintProgram
{
    QString label; // the G-code label's text
    QString name;  // the base of a temporary file's name
    QByteArray text;
};

// Hands the program to the host: a saved program by its path, an unsaved one by a new temporary file in
// tempFolder that holds its text, none by bringing the host to the front only. Returns why the temporary file
// could not be written, with its path (nothing reaches the host then), why the host could not be started, or why
// the running host would not open it. Empty when the program was handed over.
QString handOverToHost(const PrintProgram &program, const QString &tempFolder, PrintHost &host);
