/*
 * Fills the G-code view from a text or from a running slice and puts the earlier program back when
 * that fails. load and slice first check that the window is idle, copy the shown program and run
 * their work through guarded, which holds the busy state and the input lock around it. loadDirect
 * parses in one piece through parseWhole and restores by itself.
 */
#include "slicer/programrunner.h"

#include "common/perf.h"
#include "slicer/gcodenames.h"

#include <QDebug>
#include <QElapsedTimer>

InputLock::InputLock(ProgramView &view) : view(view)
{
    view.setInputLocked(true);
}

InputLock::~InputLock()
{
    view.setInputLocked(false);
}

ProgramRunner::ProgramRunner(ProgramView &view, ChunkedParse parse) : view(view), parse(std::move(parse)) {}

void ProgramRunner::defaultParse(GCodeModel &model, const QByteArray &text, const std::function<void()> &progress)
{
    model.loadText(text, progress, chunkBytes);
}

void ProgramRunner::load(const QByteArray &text, const QString &label)
{
    // Checked before anything is touched, so a refused load leaves program and model as they were.
    if (view.isBusy())
        throw QString("The G-code cannot be replaced while another one is being sliced or loaded.");
    const ShownProgram before = view.shownProgram();
    view.setShownProgram({text, label, before.name});
    if (text.isEmpty()) {
        view.programModel().reset(Box3f());
        return;
    }
    guarded(before, [&] {
        QElapsedTimer clock;
        clock.start();
        GCodeModel &model = view.programModel();
        model.reset(view.programClip());
        parse(model, text, [this] { view.programGrew(false); });
        model.setComplete();
        qDebug().noquote() << perfReport();
        qDebug() << clock.elapsed();
    });
}

void ProgramRunner::loadDirect(const QByteArray &text, const QString &label)
{
    const ShownProgram before = view.shownProgram();
    view.setShownProgram({text, label, before.name});
    if (text.isEmpty()) {
        view.programModel().reset(Box3f());
        return;
    }
    try {
        parseWhole(text);
    } catch (...) {
        restore(before);
        throw;
    }
}

bool ProgramRunner::slice(const QString &label, const QString &name, const Slice &run)
{
    if (view.isBusy())
        return false;
    const ShownProgram before = view.shownProgram();
    // The text stays the previous program's until the slice has ended: whatever reads it meanwhile gets one
    // whole program.
    view.setShownProgram({before.text, label, name});
    guarded(before, [&] {
        GCodeModel &model = view.programModel();
        model.reset(view.programClip());
        // The chunks feed only the model; the text that the window keeps is the one run returns,
        // set after the model is complete.
        const QByteArray text = run([this, &model](int, const QByteArray &chunk) {
            model.appendText(chunk);
            view.programGrew(true);
        });
        model.setComplete();
        view.setShownProgram({text, label, name});
    });
    return true;
}

void ProgramRunner::guarded(const ShownProgram &before, const std::function<void()> &step)
{
    // busy is declared outside the try and so lasts through restore and programSettled. The lock
    // is inside it: it ends before either of them runs, on success and on failure alike.
    const BusyGuard busy = view.holdBusy();
    try {
        const InputLock lock(view);
        step();
    } catch (...) {
        // restore catches a failure of its own parse, so the error passed on is still the one from
        // step.
        restore(before);
        view.programSettled();
        throw;
    }
    view.programSettled();
}

void ProgramRunner::parseWhole(const QByteArray &text)
{
    GCodeModel &model = view.programModel();
    model.reset(view.programClip());
    model.appendText(text);
    model.setComplete();
}

void ProgramRunner::restore(const ShownProgram &before)
{
    view.setShownProgram(before);
    if (before.text.isEmpty()) {
        view.programModel().reset(Box3f());
        return;
    }
    try {
        parseWhole(before.text);
    } catch (...) {
        // What parsed once can only fail again for want of memory: then no program at all, the view and the
        // text still the same.
        view.programModel().reset(Box3f());
        // With emptyGCodeLabel, printSourceOf yields None, so a print then hands over an empty
        // file name instead of a program.
        view.setShownProgram({QByteArray(), emptyGCodeLabel, before.name});
    }
}
