#pragma once
// The one record of what a link sends: the lines waiting to go out, in order, and the line in flight, each with an id
// and where it came from. Ids grow over the link's life in the order lines are queued (a program line gets its id as it
// goes out, when no queued line waits before it), and lines leave in that order, apart from out-of-band lines, which
// go ahead of all and are never answered. So a line is answered once every line before it is: answeredThrough. The
// record holds no lock of its own: the link keeps it under its mutex.
#include "host/linkpolicy.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <optional>

// Where an outgoing line came from.
enum class LineOrigin {
    File,      // the loaded program
    Command,   // the terminal, the panel's buttons, popups and polls, a pause's park and a stop's lines
    WayBack,   // a resume's way back to the paused place
    OutOfBand, // an emergency command: goes at once, ahead of everything and of the answer owed
};

struct OutgoingLine
{
    qint64 id = 0;
    LineOrigin origin = LineOrigin::Command;
    QByteArray text; // without its LF
    // What the line keeps the printer busy with before it answers: the link's times for its answer.
    linkpolicy::LineInFlight nature;
    // A program line: where it began in the program (its byte offset, and the lines passed before it), for the program
    // to go on from it again when the printer never answers it.
    int programCursor = 0;
    int programLines = 0;
};

class OutgoingLines
{
public:
    // Queues each non-blank line of the text (LF-separated) behind what waits; the id of the last one, else 0.
    qint64 queue(LineOrigin origin, const QByteArray &text);
    // The first out-of-band line waiting; it is sent with no answer owed.
    std::optional<OutgoingLine> takeOutOfBand();
    // The first ordinary line waiting, which becomes the line in flight, its answer owed; nullopt when none waits.
    std::optional<OutgoingLine> takeNext();
    bool hasOutOfBand() const;
    // An ordinary line waits.
    bool hasQueued() const;
    // A line of that origin waits.
    bool waits(LineOrigin origin) const;
    // A program line goes out now (no line waits): it gets the next id and becomes the line in flight, its answer owed.
    const OutgoingLine &sendProgramLine(const QByteArray &text, int programCursor, int programLines);
    // The lines of that origin not sent yet go; how many.
    int withdraw(LineOrigin origin);
    // Everything waiting goes (a reopen of the port, an emergency stop).
    void dropQueued();
    // The line sent last; its answer may be owed (lineOwed).
    const std::optional<OutgoingLine> &inFlight() const { return sent; }
    // The answer to the line in flight has not come.
    bool lineOwed() const { return sent && owedLine; }
    // The link asked the printer about the line owed (a silence query) and the query's own answer has not come. A
    // printer that only answered late, not lost the answer, answers both in order: the line's, then the query's.
    bool questionOwed() const { return owedQuestion; }
    // The answers the printer owes: the line's and the question's; the link sends nothing more while any is owed.
    int answersOwed() const { return int(lineOwed()) + int(owedQuestion); }
    // The link asked about the line owed: one answer more is owed, never more than one however often it asks.
    void asked();
    // An "ok" came: it answers the line in flight when that is owed, else the question. What it answered.
    enum class Answered { Nothing, Line, Question };
    Answered answerCame();
    // The question's answer came with the line's (the line's own was lost), or will not come: nothing more is owed
    // for it.
    void questionSettled() { owedQuestion = false; }
    // The printer owes nothing any more (it restarted, halted, or the port opened again); the line in flight stays
    // owed only when keepLine.
    void settleAnswers(bool keepLine = false);
    // That line's nature; an ordinary line's when there is none.
    linkpolicy::LineInFlight natureInFlight() const { return sent ? sent->nature : linkpolicy::LineInFlight(); }
    // The program went back to its start: a program line in flight, still owed its answer, takes it back to no other
    // place.
    void programRewound();
    // The line sent last is settled and will not be sent again.
    void forgetInFlight()
    {
        sent.reset();
        owedLine = false;
    }
    // The id of the newest line queued or sent.
    qint64 lastId() const { return nextId - 1; }
    // Every line up to this id has left the queue and is answered (or dropped).
    qint64 answeredThrough() const;
    // The texts waiting, in the order they go out.
    QList<QByteArray> queuedTexts() const;
    // An ordinary line with this text waits, or is in flight and owed.
    bool isPending(const QByteArray &text) const;

private:
    QList<OutgoingLine> waiting;
    std::optional<OutgoingLine> sent;
    bool owedLine = false;
    bool owedQuestion = false;
    qint64 nextId = 1;
};
