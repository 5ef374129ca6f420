/*
 * Holds the text, base name and label of the shown G-code program and connects the page with the
 * ProgramRunner, which does the loading and slicing and calls back through the private ProgramView
 * overrides. Loads and slices bring up the page first, run the runner and then refresh the panel.
 * Saving and printing read the same text and label, and the label's only storage is the file label
 * widget.
 */
#include "slicer/editor/windowprogram.h"

#include "common/files.h"
#include "common/utils.h"
#include "common/widgets.h"
#include "common/widgetstate.h"
#include "common/xcode.h"
#include "slicer/editor/filetypes.h"
#include "slicer/editor/gcodenames.h"
#include "slicer/editor/gcodepanelcontroller.h"
#include "slicer/editor/printhandoff.h"
#include "slicer/model/fileformats.h"
#include "slicer/view/btnsys.h"
#include "slicer/view/glviewer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLabel>

// The runner gets this object as its view. Being the last member, it is built after and destroyed
// before the text, name and counter that the overrides use. The cast stands here because the base
// is private, so make_unique could not convert the reference itself.
WindowProgram::WindowProgram(const WindowProgramParts &parts)
    : parts(parts), busyDepth(parts.busyDepth),
      runner(std::make_unique<ProgramRunner>(static_cast<ProgramView &>(*this)))
{
}

WindowProgram::~WindowProgram() = default;

QString WindowProgram::label() const
{
    return parts.fileLabel->text();
}

void WindowProgram::prepareView()
{
    parts.showPage();
    parts.panel.showAllLayersBelow();
}

void WindowProgram::load(const QByteArray &gcode, const QString &label)
{
    put(gcode, label, false);
}

void WindowProgram::loadDirect(const QByteArray &gcode, const QString &label)
{
    put(gcode, label, true);
}

void WindowProgram::put(const QByteArray &gcode, const QString &label, bool direct)
{
    // A damaged XCode stream is refused with its reason before the window changes.
    const QByteArray converted = processXCode(gcode);
    prepareView();
    if (direct)
        runner->loadDirect(converted, label);
    else
        runner->load(converted, label);
    // An error thrown by the runner skips the panel refresh and the parser message and goes
    // straight to the caller.
    parts.panel.initGCodePanel();
    sayParserError();
}

bool WindowProgram::slice(const QString &label, const QString &name, const ProgramRunner::Slice &run)
{
    prepareView();
    const bool ran = runner->slice(label, name, run);
    // The panel and the view are refreshed even when the runner refused the slice; only the result
    // tells the caller.
    parts.panel.initGCodePanel();
    parts.viewer->update();
    return ran;
}

void WindowProgram::sayParserError()
{
    const QString error = parts.model.errorText();
    if (!error.isEmpty())
        messageBox("There was an ignored error in the gcode:\n" + error);
}

void WindowProgram::chooseAndLoad()
{
    const QString path =
        openFileDialog(parts.inputArea, "Open GCode", QString(), dialogFilter(FileKind::GCode), "gcode");
    if (!path.isEmpty())
        load(readGCodeFile(path), path);
}

void WindowProgram::chooseAndSave()
{
    const QString proposal = proposedGCodeFileName(label(), programName);
    const QString path =
        saveFileDialog(parts.inputArea, "Save GCode", proposal, dialogFilter(FileKind::GCode), "gcode");
    if (path.isEmpty())
        return;
    // The label names the file that printing sends: only a file that holds the program may take it.
    QString reason;
    if (!writeFile(path, programText, &reason)) {
        messageBox(QString("Cannot write \"%1\": %2").arg(path, reason));
        return;
    }
    parts.fileLabel->setText(path);
}

void WindowProgram::clear()
{
    // Clearing is an ordinary load of an empty text, so it switches the page and meets the same
    // refusal while a run is going on.
    load(QByteArray(), emptyGCodeLabel);
}

void WindowProgram::showLine(const ShowLineRequest &request)
{
    qDebug() << "showline" << request.path;
    if (!fileExists(request.path))
        return;
    parts.showPage();
    // The label decides whether the file is already shown: a request for the same path only moves
    // the view and reads nothing.
    if (label() != request.path)
        loadDirect(readGCodeFile(request.path), request.path);
    parts.viewer->repaint();
    parts.panel.goToLine(request.line);
}

void WindowProgram::print()
{
    // While a slice or a load runs, the label may already name a program that the text does not hold yet.
    if (isBusy())
        return;
    VantorHost host;
    const QString failure = handOverToHost({label(), programName, programText}, dataLocation(), host);
    if (!failure.isEmpty())
        messageBox(failure);
}

GCodeModel &WindowProgram::programModel()
{
    return parts.model;
}

ShownProgram WindowProgram::shownProgram() const
{
    return {programText, label(), programName};
}

// Writes back the three values that shownProgram reads. They belong together, because print hands
// over the text with its label and name.
void WindowProgram::setShownProgram(const ShownProgram &shown)
{
    programText = shown.text;
    programName = shown.name;
    parts.fileLabel->setText(shown.label);
}

Box3f WindowProgram::programClip() const
{
    return parts.panel.sectionPlanes().clipBox();
}

void WindowProgram::setInputLocked(bool locked)
{
    parts.inputArea->setEnabled(!locked);
    btnSys.enabled = !locked;
    // A page of a large program takes long to render: while the program grows, the view shows the page last
    // rendered, and renders it anew on the runner's budget.
    parts.viewer->holdPage = locked;
    if (!locked)
        parts.viewer->update();
}

void WindowProgram::programGrew()
{
    // Pending events are delivered in the middle of a run, so their handlers may call into this
    // object before the runner has finished; the isBusy test in print covers that case.
    QCoreApplication::processEvents();
}

void WindowProgram::paintProgram()
{
    parts.panel.initGCodePanel();
    parts.viewer->holdPage = false;
    // This has to be repaint, which paints before it returns: update would only schedule the
    // paint, and by then holdPage would be true again. The hold set afterwards lasts until
    // setInputLocked(false).
    parts.viewer->repaint();
    parts.viewer->holdPage = true;
}

void WindowProgram::programSettled()
{
    parts.panel.initGCodePanel();
    parts.viewer->setFocus(Qt::OtherFocusReason);
}
