#pragma once
// Puts programs into the window's G-code view in steps that let events through: a chunked load of a text, or a
// slice whose chunks are shown as they come. While one runs the window is busy (no key, message or drop replaces
// the project or the program underneath it) and its input is locked. However it ends, the input is unlocked;
// when it fails, the window gets back the program, label and name that it showed before, with the view parsed
// from that same text, and the error passes on.
#include "slicer/busyguard.h"
#include "slicer/model/slicer.h"
#include "slicer/view/gcodemodel.h"

#include <QByteArray>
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
    // The central widget and the overlay buttons.
    virtual void setInputLocked(bool locked) = 0;
    // After each chunk: the panel follows the model, the view is repainted (at once with paintNow) and pending
    // events are processed.
    virtual void programGrew(bool paintNow) = 0;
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

class ProgramRunner
{
public:
    // Parses a text into the model in chunks, calling back after each one.
    using ChunkedParse =
        std::function<void(GCodeModel &model, const QByteArray &text, const std::function<void()> &progress)>;
    // Slices, handing each chunk of G-code to the progress callback, and returns the whole text.
    using Slice = std::function<QByteArray(const SliceProgress &progress)>;

    static const int chunkBytes = 1 << 20;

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
    // Runs step with the window busy and locked; on failure puts back `before` and rethrows.
    void guarded(const ShownProgram &before, const std::function<void()> &step);
    // The model parsed from the whole text, the last layer included.
    void parseWhole(const QByteArray &text);
    void restore(const ShownProgram &before);

    ProgramView &view;
    ChunkedParse parse;
};
