/*
 * Keeps one queue of waiting lines and one slot for the line sent last, and works out from them
 * what the printer has answered. Text enters through queue and leaves through takeNext or
 * takeOutOfBand, while program lines skip the queue and go straight into the slot. Two flags hold
 * the owed answers, and answerCame clears one per call, the line's first. Ids rise along the queue
 * and removals keep its order, which answeredThrough relies on.
 */
#include "host/outgoinglines.h"

#include <algorithm>

qint64 OutgoingLines::queue(LineOrigin origin, const QByteArray &text)
{
    // With nextId at 5, "G28\n\nM84" queues ids 5 and 6 and returns 6; the blank line uses no id.
    qint64 last = 0;
    for (const QByteArray &line : text.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        OutgoingLine queued;
        queued.id = last = nextId++;
        queued.origin = origin;
        queued.text = line;
        waiting.append(queued);
    }
    return last;
}

std::optional<OutgoingLine> OutgoingLines::takeOutOfBand()
{
    const auto outOfBand = std::find_if(waiting.begin(), waiting.end(),
                                        [](const OutgoingLine &l) { return l.origin == LineOrigin::OutOfBand; });
    if (outOfBand == waiting.end())
        return std::nullopt;
    // Copied before the erase, which invalidates the iterator. The slot and its flags stay
    // untouched, so an answer owed to an ordinary line is still awaited.
    const OutgoingLine line = *outOfBand;
    waiting.erase(outOfBand);
    return line;
}

std::optional<OutgoingLine> OutgoingLines::takeNext()
{
    const auto next = std::find_if(waiting.begin(), waiting.end(),
                                   [](const OutgoingLine &l) { return l.origin != LineOrigin::OutOfBand; });
    if (next == waiting.end())
        return std::nullopt;
    // Replaces whatever the slot held, so an earlier line still owed its answer would be
    // forgotten.
    sent = *next;
    sent->nature = linkpolicy::classifyLine(sent->text);
    owedLine = true;
    waiting.erase(next);
    return sent;
}

bool OutgoingLines::hasOutOfBand() const
{
    return std::any_of(waiting.begin(), waiting.end(),
                       [](const OutgoingLine &l) { return l.origin == LineOrigin::OutOfBand; });
}

bool OutgoingLines::hasQueued() const
{
    return std::any_of(waiting.begin(), waiting.end(),
                       [](const OutgoingLine &l) { return l.origin != LineOrigin::OutOfBand; });
}

bool OutgoingLines::waits(LineOrigin origin) const
{
    return std::any_of(waiting.begin(), waiting.end(), [origin](const OutgoingLine &l) { return l.origin == origin; });
}

const OutgoingLine &OutgoingLines::sendProgramLine(const QByteArray &text, int programCursor, int programLines)
{
    sent = OutgoingLine{nextId++, LineOrigin::File, text, linkpolicy::classifyLine(text), programCursor, programLines};
    owedLine = true;
    return *sent;
}

void OutgoingLines::programRewound()
{
    if (sent && sent->origin == LineOrigin::File)
        sent->programCursor = sent->programLines = 0;
}

int OutgoingLines::withdraw(LineOrigin origin)
{
    // remove_if keeps the remaining lines in order, so the first one waiting still has the lowest
    // id.
    const auto gone =
        std::remove_if(waiting.begin(), waiting.end(), [origin](const OutgoingLine &l) { return l.origin == origin; });
    const int count = int(waiting.end() - gone);
    waiting.erase(gone, waiting.end());
    return count;
}

void OutgoingLines::dropQueued()
{
    waiting.clear();
}

void OutgoingLines::asked()
{
    if (lineOwed())
        owedQuestion = true;
}

OutgoingLines::Answered OutgoingLines::answerCame()
{
    if (lineOwed()) {
        owedLine = false;
        return Answered::Line;
    }
    if (owedQuestion) {
        owedQuestion = false;
        return Answered::Question;
    }
    return Answered::Nothing;
}

void OutgoingLines::settleAnswers(bool keepLine)
{
    owedLine = keepLine && lineOwed();
    owedQuestion = false;
}

qint64 OutgoingLines::answeredThrough() const
{
    // With 6 in flight and owed and 7 and 8 waiting, the result is 5; once 6 is answered it is 6,
    // and with nothing open it is 8, the last id given.
    qint64 firstOpen = nextId;
    if (!waiting.isEmpty())
        firstOpen = std::min(firstOpen, waiting.constFirst().id);
    if (lineOwed())
        firstOpen = std::min(firstOpen, sent->id);
    return firstOpen - 1;
}

QList<QByteArray> OutgoingLines::queuedTexts() const
{
    QList<QByteArray> texts;
    for (const OutgoingLine &line : waiting)
        texts.append(line.text);
    return texts;
}

bool OutgoingLines::isPending(const QByteArray &text) const
{
    // A program line in flight does not count, even when its text matches.
    if (lineOwed() && sent->origin != LineOrigin::File && sent->text.trimmed() == text)
        return true;
    return std::any_of(waiting.begin(), waiting.end(), [&text](const OutgoingLine &l) { return l.text == text; });
}
