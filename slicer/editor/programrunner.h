#pragma once
// Puts programs into the window's G-code view in steps that let events through: a chunked load of a text, or a
// slice whose chunks are shown as they come. While one runs the window is busy (no key, message or drop replaces
// the project or the program underneath it) and its input is locked. However it ends, the input is unlocked;
// when it fails, the window gets back the program, label and name that it showed before, with the view parsed
// from that same text, and the error passes on.
#include "slicer/editor/busyguard.h"
#include "slicer/model/slicer.h"
#include "slicer/view/gcodemodel.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <functional>

// The window's program: the text that saving and printing send, the label that says where it comes from, and
// the base name of a printed file.
struct ShownProgram
{
    QByteArray text;
    QString label;
    QString name;
};

// What the runner moves in the window.
class ProgramView
{
public:
    virtual ~ProgramView() = default;

    virtual GCodeModel &programModel() = 0;
    virtual ShownProgram shownProgram() const = 0;
    // Text, label and name; the model is the runner's to fill.
    virtual void setShownProgram(const ShownProgram &program) = 0;
    // The box that the clipping setting cuts away from the view.
    virtual Box3f programClip() const = 0;
    // The central widget and the overlay buttons; while locked the view also holds its page.
    virtual void setInputLocked(bool locked) = 0;
    // After each chunk: pending events are processed. While the input is locked the view renders its page anew
    // only in paintProgram.
    virtual void programGrew() = 0;
    // The panel follows the model (its statistics cost time in proportion to the program), and the view's page is
    // rendered anew and painted at once.
    virtual void paintProgram() = 0;
    // After a run, ended or failed: the panel follows the model and the view has the keyboard focus.
    virtual void programSettled() = 0;
    virtual bool isBusy() const = 0;
    virtual BusyGuard holdBusy() = 0;
};

// The window's input held off while a long operation lets events through; given back however it ends.
class InputLock
{
public:
    explicit InputLock(ProgramView &view);
    ~InputLock();
    InputLock(const InputLock &) = delete;
    InputLock &operator=(const InputLock &) = delete;

private:
    ProgramView &view;
};

// When a run paints the view between its chunks. A picture of a large program is slow to paint, on a software
// renderer slower than parsing or slicing it: the view is painted while the picture is predicted to take at most
// maxPaintMs (so that the heartbeat goes on), and painting takes at most about 1 / (1 + restPerPaint) of the
// run. The prediction scales the program's size by the cost per megabyte of the pictures timed so far, which
// the caller keeps from run to run; before any, a software renderer's is assumed.
class PaintBudget
{
public:
    static constexpr double softwareMsPerMB = 150;
    // Pictures of smaller programs are mostly sky and plate: they say little about the cost per megabyte.
    static const qint64 calibrationBytes = 512 * 1024;

    PaintBudget(int restPerPaint, int maxPaintMs, double &msPerMB)
        : restPerPaint(restPerPaint), maxPaintMs(maxPaintMs), msPerMB(msPerMB)
    {
    }

    bool due(qint64 nowMs, qint64 programBytes) const
    {
        return msPerMB * double(programBytes) / 1e6 <= maxPaintMs &&
               (!painted || nowMs - lastEndMs >= restPerPaint * lastCostMs);
    }
    void paintedBetween(qint64 startMs, qint64 endMs, qint64 programBytes)
    {
        painted = true;
        lastCostMs = endMs - startMs;
        lastEndMs = endMs;
        if (programBytes >= calibrationBytes)
            msPerMB = double(lastCostMs) * 1e6 / double(programBytes);
    }

private:
    int restPerPaint, maxPaintMs;
    double &msPerMB;
    bool painted = false;
    qint64 lastCostMs = 0, lastEndMs = 0;
};

class ProgramRunner
{
public:
    // Parses a text into the model in chunks, calling back after each one.
    using ChunkedParse =
        std::function<void(GCodeModel &model, const QByteArray &text, const std::function<void()> &progress)>;
    // Slices, handing each chunk of G-code to the progress callback, and returns the whole text.
    using Slice = std::function<QByteArray(const SliceProgress &progress)>;

    static const int chunkBytes = 1 << 20;
    // The shortest time between two rounds of events during a run.
    static const int minEventIntervalMs = 40;

    explicit ProgramRunner(ProgramView &view, ChunkedParse parse = defaultParse);

    // text becomes the program under label, the name kept. An empty text empties the view at once, uncut by the
    // clipping; another is parsed in chunks under the clipping. Throws when the window is busy.
    void load(const QByteArray &text, const QString &label);
    // The same in one piece, without locking or events between chunks.
    void loadDirect(const QByteArray &text, const QString &label);
    // The label and name show the slice to come while the view fills chunk by chunk; the text follows when the
    // slice has ended. False, and nothing changed, when the window is busy: a request during a run is ignored.
    bool slice(const QString &label, const QString &name, const Slice &run);

    // GCodeModel::loadText in chunks of chunkBytes.
    static void defaultParse(GCodeModel &model, const QByteArray &text, const std::function<void()> &progress);

private:
    // The model emptied under the clipping, and the empty page shown, before a run's first chunk.
    GCodeModel &startRun(PaintBudget &budget, const QElapsedTimer &clock);
    // After a chunk: the panel follows, the view is painted when the budget allows, events are let through.
    void grew(PaintBudget &budget, const QElapsedTimer &clock);
    // Runs step with the window busy and locked; on failure puts back `before` and rethrows.
    void guarded(const ShownProgram &before, const std::function<void()> &step);
    // The model parsed from the whole text, the last layer included.
    void parseWhole(const QByteArray &text);
    void restore(const ShownProgram &before);

    ProgramView &view;
    ChunkedParse parse;
    double paintMsPerMB = PaintBudget::softwareMsPerMB;
    qint64 lastEventsMs = 0; // of the run's clock; above any time before the first round
};
