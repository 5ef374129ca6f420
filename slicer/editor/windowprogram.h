#pragma once
// The window's program on the G-code page: the text that saving and printing send, the label that says where it
// comes from and the base name of a printed file, and the steps that put a program there (a chunked load, a load
// in one piece, a background slice) and take it out again (saving, printing, clearing).
#include "slicer/editor/busyguard.h"
#include "slicer/editor/programrunner.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class GCodePanelController;
class GlViewer;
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
    QWidget *inputArea = nullptr;   // the panels: locked during a run, the parent of the file dialogs
    int &busyDepth;                 // the window's BusyGuards
    std::function<void()> showPage; // the window in the GCode mode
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

private:
    // load, or with direct loadDirect.
    void put(const QByteArray &gcode, const QString &label, bool direct);
    // The first steps of every load: the GCode mode, every layer below the current one shown.
    void prepareView();
    void sayParserError();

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
    std::unique_ptr<ProgramRunner> runner;
};
