#pragma once
// The window's program on the G-code page: the text that saving and printing send, the label that says where it
// comes from and the base name of a printed file, and the steps that put a program there (a chunked load, a load
// in one piece, a background slice) and take it out again (saving, printing, clearing).
//
// A chunked load leaves the window answering: the panels and the overlay buttons act as ever, the commands that
// would replace the project or the program are refused with the notice over the view saying that a load is under
// way, and the notice's Cancel ends the load with the program shown before put back.
#include "slicer/editor/busyguard.h"
#include "slicer/editor/programrunner.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class GCodePanelController;
class GlViewer;
class QAbstractButton;
class QLabel;
class QWidget;
struct ShowLineRequest;

// What the page works with in the window.
struct WindowProgramParts
{
    GCodeModel &model;
    GCodePanelController &panel;
    GlViewer *viewer = nullptr;
    QLabel *fileLabel = nullptr;    // lGCodeFileName
    QWidget *inputArea = nullptr;   // the panels: locked during a slice, the parent of the file dialogs
    int &busyDepth;                 // the window's BusyGuards
    std::function<void()> showPage; // the window in the GCode mode
    // The notice over the view while a load runs: its text and its Cancel.
    QWidget *loadNotice = nullptr;
    QLabel *loadNoticeText = nullptr;
    QAbstractButton *loadCancel = nullptr;
};

class WindowProgram : private ProgramView
{
public:
    explicit WindowProgram(const WindowProgramParts &parts);
    ~WindowProgram() override;
    WindowProgram(const WindowProgram &) = delete;
    WindowProgram &operator=(const WindowProgram &) = delete;

    const QByteArray &text() const { return programText; }
    const QString &name() const { return programName; }
    QString label() const;
    void setName(const QString &name) { programName = name; }
    // A program the page keeps without showing it (a slice of a dialog, shown once the dialog has closed).
    void keepText(const QByteArray &text) { programText = text; }

    // The program (an XCode stream converted) shown under label in the GCode mode, parsed in chunks while the
    // window paints; a parser error is said afterwards. A parse that fails puts back the program shown before
    // and passes the error out; so does a call while a slice or load runs. A damaged XCode stream is refused
    // before anything changes: its reason and how far it reads pass out.
    void load(const QByteArray &gcode, const QString &label);
    // The same in one piece, without locking or events in between.
    void loadDirect(const QByteArray &gcode, const QString &label);
    // The page shows a slice as it comes (see ProgramRunner::slice); false while a slice or load runs.
    bool slice(const QString &label, const QString &name, const ProgramRunner::Slice &run);

    // The program of a file (readGCodeFile, whose refusal passes out) loaded in place of the one shown once
    // mayReplace allows; false when it does not.
    bool loadFile(const QString &path);
    // A sliced program that is in no file yet is not replaced unasked: Save (the program into a chosen file
    // first), Discard or Cancel. True when the shown program may go.
    bool mayReplace();
    // "Open GCode": a chosen file is loaded.
    void chooseAndLoad();
    // "Save GCode": the program into a chosen file, which the label then names; a failed write is said and
    // changes nothing.
    void chooseAndSave();
    // No program: the label "Empty GCode ".
    void clear();
    // The printer host's request: the file is loaded unless shown already, and the view stands on the line.
    void showLine(const ShowLineRequest &request);
    // Hands the program to the printer host (a program kept only here through a new temporary file in the data
    // folder); a temporary file that cannot be written is said in a message box and nothing is handed over.
    // Nothing happens while the window is busy.
    void print();

    // The window's input held off while a long operation lets events through; given back when it goes.
    InputLock lockInput() { return InputLock(*this); }

    // Whether a chunked load runs; a refused request then has the notice say that it waits for the load.
    bool isLoading() const { return !loadingLabel.isEmpty(); }
    void sayLoadUnderWay();
    // The load under way ends at its next chunk, the program shown before put back.
    void cancelLoad();

private:
    // load, or with direct loadDirect.
    void put(const QByteArray &gcode, const QString &label, bool direct);
    // The first steps of every load: the GCode mode, every layer below the current one shown.
    void prepareView();
    void sayParserError();
    void showLoadNotice(const QString &text);

    // ---- What the program runner moves
    GCodeModel &programModel() override;
    ShownProgram shownProgram() const override;
    void setShownProgram(const ShownProgram &shown) override;
    Box3f programClip() const override;
    void setInputLocked(bool locked) override;
    void programGrew() override;
    void paintProgram() override;
    void programSettled() override;
    bool isBusy() const override { return busyDepth > 0; }
    BusyGuard holdBusy() override { return BusyGuard(busyDepth); }

    WindowProgramParts parts;
    int &busyDepth;
    // The label lives in the form.
    QByteArray programText;
    QString programName;
    QString loadingLabel; // of the chunked load under way
    bool loadCancelled = false;
    std::unique_ptr<ProgramRunner> runner;
};
