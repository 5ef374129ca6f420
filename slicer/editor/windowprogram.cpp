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

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDebug>
#include <QLabel>
#include <QMessageBox>

#include <algorithm>

namespace {

// A load the person cancelled: it ends the way a failed one does, with nothing to say.
struct LoadCancelled
{
};

} // namespace

WindowProgram::WindowProgram(const WindowProgramParts &parts)
    : parts(parts), busyDepth(parts.busyDepth),
      runner(std::make_unique<ProgramRunner>(static_cast<ProgramView &>(*this)))
{
    parts.loadNotice->hide();
    QObject::connect(parts.loadCancel, &QAbstractButton::clicked, parts.loadNotice, [this] { cancelLoad(); });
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
    if (direct || converted.isEmpty() || isBusy()) {
        direct ? runner->loadDirect(converted, label) : runner->load(converted, label);
    } else {
        loadingLabel = label;
        loadCancelled = false;
        try {
            runner->load(converted, label);
        } catch (const LoadCancelled &) {
            qInfo().noquote() << "Load cancelled:" << label;
        } catch (...) {
            loadingLabel.clear();
            throw;
        }
        loadingLabel.clear();
    }
    parts.panel.initGCodePanel();
    sayParserError();
}

bool WindowProgram::slice(const QString &label, const QString &name, const ProgramRunner::Slice &run)
{
    prepareView();
    const bool ran = runner->slice(label, name, run);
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
        loadFile(path);
}

bool WindowProgram::loadFile(const QString &path)
{
    // A file that holds no program is refused before anything is asked.
    const QByteArray gcode = readGCodeFile(path);
    if (!mayReplace())
        return false;
    load(gcode, path);
    return true;
}

bool WindowProgram::mayReplace()
{
    if (programText.isEmpty() || printSourceOf(label()) != PrintSource::Unsaved)
        return true;
    QMessageBox box(QMessageBox::Question, QString(), "The sliced G-code has not been saved.",
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parts.inputArea);
    box.setInformativeText("Do you want to save it before another program takes its place?");
    box.setDefaultButton(QMessageBox::Save);
    box.button(QMessageBox::Discard)->setText("&Discard");
    switch (box.exec()) {
    case QMessageBox::Save:
        chooseAndSave();
        // A save that was cancelled or failed keeps the slice where it was.
        return printSourceOf(label()) == PrintSource::SavedFile;
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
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
    load(QByteArray(), emptyGCodeLabel);
}

void WindowProgram::showLine(const ShowLineRequest &request)
{
    qDebug() << "showline" << request.path;
    if (!fileExists(request.path))
        return;
    parts.showPage();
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

void WindowProgram::showLoadNotice(const QString &text)
{
    parts.loadNoticeText->setText(text);
    QWidget *notice = parts.loadNotice;
    const QWidget *area = notice->parentWidget();
    notice->resize(std::min(area->width() - 20, 420), notice->sizeHint().height());
    // Over the middle of the view, clear of the toolbars along its edges.
    notice->move((area->width() - notice->width()) / 2, area->height() / 3);
    notice->show();
    notice->raise();
}

void WindowProgram::sayLoadUnderWay()
{
    if (!isLoading())
        return;
    showLoadNotice(QString("Loading \"%1\": wait for it to end, or cancel it.").arg(fileNameOf(loadingLabel)));
}

void WindowProgram::cancelLoad()
{
    if (isLoading())
        loadCancelled = true;
}

GCodeModel &WindowProgram::programModel()
{
    return parts.model;
}

ShownProgram WindowProgram::shownProgram() const
{
    return {programText, label(), programName};
}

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
    // A load leaves the window answering, with the notice in the way of nothing but a strip of the view.
    if (isLoading()) {
        if (locked)
            showLoadNotice(QString("Loading \"%1\" ...").arg(fileNameOf(loadingLabel)));
        else
            parts.loadNotice->hide();
    } else {
        parts.inputArea->setEnabled(!locked);
        btnSys.enabled = !locked;
    }
    // A page of a large program takes long to render: while the program grows, the view shows the page last
    // rendered, and renders it anew on the runner's budget.
    parts.viewer->holdPage = locked;
    if (!locked)
        parts.viewer->update();
}

void WindowProgram::programGrew()
{
    QCoreApplication::processEvents();
    if (loadCancelled) {
        loadCancelled = false;
        throw LoadCancelled();
    }
}

void WindowProgram::paintProgram()
{
    parts.panel.initGCodePanel();
    parts.viewer->holdPage = false;
    parts.viewer->repaint();
    parts.viewer->holdPage = true;
}

void WindowProgram::programSettled()
{
    parts.panel.initGCodePanel();
    parts.viewer->setFocus(Qt::OtherFocusReason);
}
