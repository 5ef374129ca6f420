#include "slicer/editor/programrunner.h"

#include "common/perf.h"
#include "slicer/editor/gcodenames.h"

#include <QDebug>
#include <QElapsedTimer>

#include <climits>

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
        // Parsing a chunk takes a few milliseconds: a picture may take most of a tick's wait, and a tenth of
        // the load.
        PaintBudget budget(9, 160, paintMsPerMB);
        GCodeModel &model = startRun(budget, clock);
        parse(model, text, [&] { grew(budget, clock); });
        model.setComplete();
        // The timers of the parse and the load's time go to the debug log.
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
        QElapsedTimer clock;
        clock.start();
        // The slicer hands over a chunk at most every 200 ms, and parsing it costs as well: pictures have less
        // room than in a load.
        PaintBudget budget(7, 80, paintMsPerMB);
        GCodeModel &model = startRun(budget, clock);
        const QByteArray text = run([&](int, const QByteArray &chunk) {
            model.appendText(chunk);
            grew(budget, clock);
        });
        model.setComplete();
        view.setShownProgram({text, label, name});
    });
    return true;
}

GCodeModel &ProgramRunner::startRun(PaintBudget &budget, const QElapsedTimer &clock)
{
    lastEventsMs = LLONG_MAX;
    GCodeModel &model = view.programModel();
    model.reset(view.programClip());
    // The page the program grows on, before the first chunk.
    grew(budget, clock);
    return model;
}

void ProgramRunner::grew(PaintBudget &budget, const QElapsedTimer &clock)
{
    const qint64 start = clock.elapsed();
    // Chunks of a load come every few milliseconds: events, and the frames they bring, every few chunks are as
    // good for the heartbeat and cost far less.
    if (start - lastEventsMs < minEventIntervalMs && lastEventsMs <= start)
        return;
    lastEventsMs = start;
    const qint64 bytes = view.programModel().text().size();
    if (budget.due(start, bytes)) {
        view.paintProgram();
        budget.paintedBetween(start, clock.elapsed(), bytes);
    }
    view.programGrew();
}

void ProgramRunner::guarded(const ShownProgram &before, const std::function<void()> &step)
{
    const BusyGuard busy = view.holdBusy();
    try {
        const InputLock lock(view);
        step();
    } catch (...) {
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
        view.setShownProgram({QByteArray(), emptyGCodeLabel, before.name});
    }
}
