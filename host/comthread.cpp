#include "host/comthread.h"

#include "common/strnum.h"
#include "common/utils.h"
#include "host/printerwire.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSerialPort>
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

const char *const linkStateNames[] = {"Offline", "Error", "Online"};

// Whether the terminal has hung up: Linux keeps a port open after its device has gone, and a
// pseudo-terminal whose other side closed only reports POLLHUP until something reads it.
bool hungUp(const QSerialPort &port)
{
    pollfd p{int(port.handle()), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

QByteArray wholeNumber(float v)
{
    return QByteArray::number(roundToInt(v));
}

QByteArray number6(float v)
{
    return QByteArray::number(v, 'g', 6);
}

// "G0 X<x> Y<y> F<feed>" in the printer's units, each axis only when asked; without a LF.
QByteArray travelMove(const PrinterModes &units, float feed, std::optional<float> x, std::optional<float> y,
                      std::optional<float> z = std::nullopt)
{
    QByteArray move = "G0";
    if (x)
        move += " X" + number6(units.inUnits(*x));
    if (y)
        move += " Y" + number6(units.inUnits(*y));
    if (z)
        move += " Z" + number6(units.inUnits(*z));
    return move + " F" + wholeNumber(units.inUnits(feed));
}

PrinterModes modesOf(const GCodeParser &parser)
{
    return {parser.inches, parser.relativeXYZ, parser.relativeE};
}

// Feeds one line to the parser a command at a time, as the printer takes them, and keeps for the person to be told
// the line that lost each axis (by AxisBit's bit number) and the one that moved the coordinates of each of X, Y and Z
// by an amount unknown.
void follow(GCodeParser &parser, const QByteArray &line, QByteArray lostBy[4], QByteArray frameSetBy[3])
{
    for (const char *cur = line.constData(), *const end = cur + line.size(); cur < end && *cur;) {
        const uint8_t unknownBefore = parser.unknownAxes;
        const GCodeFrame frameBefore = parser.frame;
        try {
            parser.parseCommand(&cur);
        } catch (...) {
            // The simulation serves the readouts and pausing; a line it cannot follow is still sent.
            cur = end;
        }
        for (int bit = 0; bit < 4; ++bit)
            if (parser.unknownAxes & ~unknownBefore & (1 << bit))
                lostBy[bit] = line.trimmed();
        for (int axis = 0; axis < 3; ++axis)
            if (parser.frame.origin[axis] != frameBefore.origin[axis])
                frameSetBy[axis] = line.trimmed();
    }
}

// Whether the printer reads lines alike after the one and the other: units, modes, arc plane and coordinates.
bool sameFrame(const GCodeParser &a, const GCodeParser &b)
{
    if (a.inches != b.inches || a.relativeXYZ != b.relativeXYZ || a.relativeE != b.relativeE || a.plane != b.plane ||
        framesApart(a.frame, b.frame))
        return false;
    return std::equal(std::begin(a.frame.shift), std::end(a.frame.shift), std::begin(b.frame.shift));
}

// The line kept for the first of the axes.
QByteArray firstOf(uint8_t axes, const QByteArray *lines, int count)
{
    for (int bit = 0; bit < count; ++bit)
        if (axes & (1 << bit))
            return lines[bit];
    return {};
}

void simulate(GCodeParser &parser, const QByteArray &lines)
{
    try {
        parser.feed(lines);
    } catch (...) {
        // What the simulation cannot follow leaves the state as it was; the line is still sent.
    }
}

} // namespace

QByteArray wayBackLines(const ResumePlace &place, const GCodeParser &ahead, float travelFeed)
{
    QByteArray back;
    // Filament pushed through a nozzle that has cooled grinds in the extruder: the heaters come back to the print's
    // targets, the bed set first so that both heat at once, and the head waits for them before it moves.
    const bool head = place.headTarget > 0 && ahead.headTemp != place.headTarget;
    const bool bed = place.bedTarget > 0 && ahead.bedTemp != place.bedTarget;
    if (bed && head)
        back += "M140 S" + number6(place.bedTarget) + '\n';
    if (head)
        back += "M109 S" + number6(place.headTarget) + '\n';
    if (bed)
        back += "M190 S" + number6(place.bedTarget) + '\n';
    // Units, the arc plane and coordinates set while paused would leave the program's lines read in them.
    if (ahead.inches != place.inches)
        back += place.inches ? "G20\n" : "G21\n";
    if (ahead.plane != place.plane)
        back += place.plane == ArcPlane::XY ? "G17\n" : place.plane == ArcPlane::ZX ? "G18\n" : "G19\n";
    const PrinterModes units{place.inches, ahead.relativeXYZ, ahead.relativeE};
    back += frameLines(place.frame, ahead, units);
    GCodeParser from = ahead;
    simulate(from, back);
    const auto known = [&place](uint8_t axis) { return (place.setAxes & axis) != 0; };
    const auto optional = [&](uint8_t axis, float v) { return known(axis) ? std::optional<float>(v) : std::nullopt; };
    const std::optional<float> x = optional(AxisX, place.x), y = optional(AxisY, place.y);
    if (x || y || (known(AxisZ) && from.rec.z != place.z)) {
        // Z may have been moved while paused: the head goes back over the part at the higher of the two heights, so
        // a head below the print height rises first and one above it comes down once it is back over its place.
        QByteArray toPlace = x || y ? travelMove(units, travelFeed, x, y) + '\n' : QByteArray();
        QByteArray toHeight;
        if (known(AxisZ) && from.rec.z != place.z)
            toHeight = travelMove(units, float(zMoveFeed), std::nullopt, std::nullopt, place.z) + '\n';
        back += "G90\n" + (from.rec.z < place.z ? toHeight + toPlace : toPlace + toHeight);
    }
    // No line has set a feed: "G1 F0" would stop whatever moves next.
    if (place.feed > 0)
        back += "G1 F" + wholeNumber(units.inUnits(place.feed)) + '\n';
    if (known(AxisE)) {
        // The extruder's place to the thousandth, as the program writes it: a whole number would make the first move
        // after the resume extrude up to half a millimetre too little or pull the filament back.
        back += "G92 E";
        appendFloat(back, units.inUnits(place.e));
        back += '\n';
    }
    // The modes as the way back leaves them: its G90 makes the extruder absolute too, also when a way back cut short
    // before has set the print's modes already.
    GCodeParser after = ahead;
    simulate(after, back);
    return back + modeLines(modesOf(after), {place.inches, place.relativeXYZ, place.relativeE});
}

uint8_t framesApart(const GCodeFrame &place, const GCodeFrame &now)
{
    uint8_t apart = 0;
    for (int axis = 0; axis < 3; ++axis)
        if (now.origin[axis] != place.origin[axis])
            apart |= uint8_t(1 << axis);
    return apart;
}

QByteArray frameLines(const GCodeFrame &place, const GCodeParser &now, const PrinterModes &units)
{
    const float at[3] = {now.rec.x, now.rec.y, now.rec.z};
    QByteArray line;
    for (int axis = 0; axis < 3; ++axis) {
        const float by = now.frame.shift[axis] - place.shift[axis];
        if (by == 0 || now.frame.origin[axis] != place.origin[axis])
            continue;
        line += ' ';
        line += "XYZ"[axis];
        appendFloat(line, units.inUnits(at[axis] - by));
    }
    return line.isEmpty() ? line : "G92" + line + '\n';
}

QByteArray modeLines(const PrinterModes &from, const PrinterModes &to)
{
    QByteArray lines;
    // Firmwares differ in whether G90 and G91 set the extruder's mode too: after either, it is set outright.
    const bool axesChange = to.relativeXYZ != from.relativeXYZ;
    if (axesChange)
        lines += to.relativeXYZ ? "G91\n" : "G90\n";
    if (axesChange || to.relativeE != from.relativeE)
        lines += to.relativeE ? "M83\n" : "M82\n";
    return lines;
}

QByteArray setZLines(float z, const PrinterModes &modes)
{
    const QByteArray move =
        "G1 F" + wholeNumber(modes.inUnits(float(zMoveFeed))) + " Z" + number6(modes.inUnits(z)) + '\n';
    if (!modes.relativeXYZ)
        return move;
    return "G90\n" + move + modeLines({modes.inches, false, false}, modes);
}

QString linkStateName(LinkState state)
{
    return linkStateNames[int(state)];
}

QString LinkSnapshot::statusText() const
{
    QString text = linkStateName(state);
    if (state == LinkState::Error)
        text += ": " + error;
    else if (state == LinkState::Online && linesOwed > 0)
        text += noReply ? ", busy, no reply" : ", busy";
    return text;
}

LockedByteQueue::LockedByteQueue(QRecursiveMutex *mutex) : mutex(mutex) {}

void LockedByteQueue::append(const QByteArray &more)
{
    QMutexLocker lock(mutex);
    bytes.append(more);
}

QByteArray LockedByteQueue::takeAll()
{
    QMutexLocker lock(mutex);
    QByteArray taken;
    taken.swap(bytes);
    return taken;
}

ComThread::ComThread() : activeBaudRate(requestedBaudRate), activeOpen(requestedOpen)
{
    clock.start();
    parser.reset();
    activePortName = requestedPortName;
    thread.reset(QThread::create([this] { run(); }));
    thread->start();
}

ComThread::~ComThread()
{
    stopRequested = true;
    thread->wait();
}

void ComThread::run()
{
    // The port lives in this thread alone; its notifications run through the processEvents calls here
    // and in the pump, since the thread has no event loop of its own.
    QSerialPort port;
    QThread::currentThread()->setPriority(QThread::TimeCriticalPriority);
    while (!stopRequested) {
        QCoreApplication::processEvents();
        bool changed = false;
        bool reconnecting = false;
        linkpolicy::LinkBreak broken;
        {
            QMutexLocker lock(&mutex);
            broken = lastBreak;
            const bool open = requestedOpen;
            const int baud = requestedBaudRate;
            if (requestedPortName != activePortName || open != activeOpen || baud != activeBaudRate) {
                activePortName = requestedPortName;
                activeOpen = open;
                activeBaudRate = baud;
                changed = true;
            }
            // The request is taken in one locked step with the error it ends: a look at the link sees the reconnect
            // pending or the link on its way back, never an error that nothing will reopen.
            reconnecting = reconnectRequested.exchange(false);
            if ((reconnecting || changed) && linkState == LinkState::Error)
                linkState = LinkState::Offline;
        }
        if (reconnecting || changed) {
            // A new port or setting is another line, maybe another printer; a reconnect keeps what the printer owes.
            using linkpolicy::LinkBreak;
            reopen(port, changed                          ? LinkBreak::PortLost
                         : linkState == LinkState::Online ? LinkBreak::Reconnect
                                                          : broken);
        }
        if (linkState == LinkState::Online && !checkPortLost(port)) {
            pumpPort(port);
            checkPortLost(port);
        }
        if (linkState == LinkState::Error && port.isOpen())
            port.close();
        // A return queued as the link went down (a Play just then) is dropped with the queue at the reopen: the
        // paused place stays for the next Play.
        if (linkState != LinkState::Online && runningState != RunState::Halted) {
            cutReturnShort();
            if (runningState != RunState::Halted)
                haltProgram();
        }
        pause(port);
    }
}

void ComThread::reopen(QSerialPort &port, linkpolicy::LinkBreak cause)
{
    if (port.isOpen() && linkState == LinkState::Online)
        readOnForOwedAnswer(port, cause);
    resetLink(true, cause);
    hangUpSeen = false;
    // The port closes and opens without the lock: a terminal's close waits until it has sent what it holds, which a
    // printer holding XOFF delays, and the window must not wait with it at its next look at the link. The active
    // settings are this thread's own.
    if (port.isOpen())
        port.close();
    port.clearError();
    if (!activeOpen)
        return;
    port.setPortName(activePortName);
    // Ignoring bad bytes is the port's one data-error policy; pseudo-terminals and the printer have no DTR.
    if (port.open(QIODevice::ReadWrite) && port.setDataBits(QSerialPort::Data8) &&
        port.setParity(QSerialPort::NoParity) && port.setStopBits(QSerialPort::OneStop) &&
        port.setFlowControl(QSerialPort::SoftwareControl) &&
        port.setBaudRate(activeBaudRate, QSerialPort::AllDirections)) {
        port.clearError();
        QMutexLocker lock(&mutex);
        // A device marked gone meanwhile keeps its Error; the loop closes the port.
        if (linkState != LinkState::Offline)
            return;
        lastByteAt = wordAt = connectedAt = clock.elapsed();
        slowestAnswer = 0;
        ++connections;
        linkState = LinkState::Online;
        return;
    }
    fail(port.errorString());
    if (port.isOpen())
        port.close();
}

void ComThread::pause(QSerialPort &port)
{
    if (!port.isOpen()) {
        QThread::msleep(2);
        return;
    }
    // An acknowledgement that has just come in releases the next line at once; otherwise the pass waits
    // for the printer, at most 2 ms.
    if (port.bytesAvailable() > 0 || canSendNow())
        return;
    if (port.waitForReadyRead(2))
        return;
    if (port.error() == QSerialPort::TimeoutError)
        port.clearError();
    // Nothing came: the moment to look for a hang-up, which the port itself does not report.
    hangUpSeen = hungUp(port);
}

bool ComThread::canSendNow() const
{
    if (linkState != LinkState::Online)
        return false;
    QMutexLocker lock(&mutex);
    if (outgoing.hasOutOfBand())
        return true;
    return outgoing.answersOwed() <= 0 && (outgoing.hasQueued() || !repeat.isEmpty() ||
                                           (runningState == RunState::Running && cursor < program.size()));
}

int ComThread::answersOwed() const
{
    QMutexLocker lock(&mutex);
    return outgoing.answersOwed();
}

bool ComThread::lineOwed() const
{
    QMutexLocker lock(&mutex);
    return outgoing.lineOwed();
}

bool ComThread::checkPortLost(QSerialPort &port)
{
    if (linkState != LinkState::Online)
        return false;
    const QSerialPort::SerialPortError e = port.error();
    if (port.isOpen() && e != QSerialPort::ReadError && e != QSerialPort::WriteError &&
        e != QSerialPort::ResourceError) {
        if (!hangUpSeen)
            return false;
        fail(lostPortText);
        return true;
    }
    // The port's own text for a lost device is whatever errno a call left behind ("Resource temporarily
    // unavailable", "Inappropriate ioctl for device"), which tells the user nothing.
    fail(e == QSerialPort::WriteError ? "Write error. " + port.errorString() : QString(lostPortText));
    return true;
}

void ComThread::fail(const QString &text, linkpolicy::LinkBreak cause)
{
    QMutexLocker lock(&mutex);
    // A printer that may have restarted will not answer the line outstanding now: it goes out again once the port
    // is back. Taken back before the state changes, so whoever sees Error sees the program where it goes on. A
    // printer that is still there answers it once it has taken it, maybe while the port is closed: that line stays
    // owed.
    lastBreak = cause;
    if (!linkpolicy::keepsOwedLine(cause))
        takeBackUnacknowledgedLine();
    cutReturnShort();
    error = text;
    linkState = LinkState::Error;
}

void ComThread::haltProgram()
{
    QMutexLocker lock(&mutex);
    runningState = RunState::Halted;
    withdrawWayBack();
    capture = ResumeCapture();
}

void ComThread::cutReturnShort()
{
    QMutexLocker lock(&mutex);
    if (!capture.returning)
        return;
    capture.returning = false;
    withdrawWayBack();
    runningState = RunState::Halted;
}

void ComThread::takeBackUnacknowledgedLine()
{
    QMutexLocker lock(&mutex);
    const std::optional<OutgoingLine> &line = outgoing.inFlight();
    if (line && line->origin == LineOrigin::File) {
        cursor = line->programCursor;
        programLinesConsumed = line->programLines;
    }
    outgoing.forgetInFlight();
}

void ComThread::resetLink(bool toOffline, linkpolicy::LinkBreak cause)
{
    QMutexLocker lock(&mutex);
    const bool owedOverReopen = outgoing.lineOwed() && linkpolicy::keepsOwedLine(cause);
    // Otherwise the line outstanding now will never be acknowledged: the program goes on with it.
    if (!owedOverReopen)
        takeBackUnacknowledgedLine();
    cutReturnShort();
    replies = ReplyStreams();
    if (toOffline)
        linkState = LinkState::Offline;
    outgoing.dropQueued();
    emergencyStopped = false;
    receivedQueue.takeAll();
    outgoing.settleAnswers(owedOverReopen);
    // A printer that may have restarted has forgotten where its axes are.
    if (!linkpolicy::keepsOwedLine(cause))
        homed = 0;
    silentTooLong = false;
}

void ComThread::pumpPort(QSerialPort &port)
{
    readPort(port);
    if (!sendOutOfBand(port) || !checkOwedAnswer(port))
        return;
    if (linkState == LinkState::Online) {
        QByteArray line;
        {
            // Chosen and simulated in one locked step: a pause then captures the printer after every program
            // line that has been taken, and no program line is taken after it.
            QMutexLocker lock(&mutex);
            const std::optional<OutgoingLine> next =
                outgoing.answersOwed() <= 0 ? nextLine() : std::optional<OutgoingLine>();
            if (next) {
                line = next->text + '\n';
                noteSent(line);
            }
        }
        if (!line.isEmpty() && !writeLine(port, line))
            return;
    }
    QCoreApplication::processEvents();
    readPort(port);
}

std::optional<OutgoingLine> ComThread::nextLine()
{
    if (std::optional<OutgoingLine> queued = outgoing.takeNext())
        return queued;
    if (!repeat.isEmpty()) {
        outgoing.queue(LineOrigin::Command, repeat);
        return outgoing.takeNext();
    }
    const int lineCursor = cursor, linesBefore = programLinesConsumed;
    QByteArray command = nextProgramCommand();
    if (command.endsWith('\n'))
        command.chop(1);
    if (command.trimmed().isEmpty())
        return std::nullopt;
    return outgoing.sendProgramLine(command, lineCursor, linesBefore);
}

bool ComThread::sendOutOfBand(QSerialPort &port)
{
    for (;;) {
        std::optional<OutgoingLine> line;
        {
            QMutexLocker lock(&mutex);
            if (linkState != LinkState::Online)
                return true;
            line = outgoing.takeOutOfBand();
            if (!line)
                return true;
            receivedQueue.append(line->text + '\n');
            // Taken in the same locked step: no program line follows it.
            if (linkpolicy::isQuickStop(line->text))
                quickStop(line->text);
        }
        // The firmware's emergency parser acts on it as it arrives, busy or not, and answers nothing.
        if (!writeBytes(port, line->text + '\n'))
            return false;
        if (linkpolicy::isEmergencyStop(line->text))
            emergencyStop();
    }
}

void ComThread::emergencyStop()
{
    QMutexLocker lock(&mutex);
    // A print whose last line is answered is over: there is no print to stop, only the printer halted.
    const bool printUnderWay = cursor > 0 && (cursor < program.size() ||
                                              (outgoing.inFlight() && outgoing.inFlight()->origin == LineOrigin::File));
    // The printer has halted: nothing queued reaches it, the line in flight is never answered, and the print cannot go
    // on; it starts again from its first line once the printer is reset.
    outgoing.dropQueued();
    outgoing.forgetInFlight();
    outgoing.settleAnswers();
    homed = 0;
    rewindProgram();
    repeat.clear();
    fail(printUnderWay
             ? "Emergency stop (M112): the printer has halted and the print is stopped. Reset the printer, then "
               "Reconnect."
             : "Emergency stop (M112): the printer has halted. Reset the printer, then Reconnect.");
    emergencyStopped = true;
}

void ComThread::quickStop(const QByteArray &line)
{
    QMutexLocker lock(&mutex);
    // The moves the firmware threw away leave the head somewhere between where it was and where they went.
    parser.unknownAxes = AxisX | AxisY | AxisZ | AxisE;
    parser.setAxes = 0;
    for (QByteArray &lost : lostBy)
        lost = line.trimmed();
    // The print stops where it is, without a park: the person stopped the moves. Its way back is unknown, so Play does
    // not go on (snapshot's wayBackUnknownAfter says why).
    if (capture.returning) {
        cutReturnShort();
    } else if (runningState == RunState::Running) {
        keepResumePlace();
        runningState = RunState::Halted;
    }
}

void ComThread::noteSent(const QByteArray &line)
{
    receivedQueue.append(line);
    simulateSent(line);
    sentAt = clock.elapsed();
    askedAboutLine = false;
}

void ComThread::readOnForOwedAnswer(QIODevice &port, linkpolicy::LinkBreak cause)
{
    qint64 ms;
    {
        QMutexLocker lock(&mutex);
        ms = linkpolicy::readOnBeforeCloseMs(cause, outgoing.natureInFlight(), linkTimes);
    }
    QElapsedTimer since;
    since.start();
    while (lineOwed() && !since.hasExpired(ms) && port.waitForReadyRead(int(ms - since.elapsed())))
        readPort(port);
}

bool ComThread::checkOwedAnswer(QSerialPort &port)
{
    const bool asked = askRequested.exchange(false);
    if (linkState != LinkState::Online)
        return true;
    bool ask = asked;
    {
        QMutexLocker lock(&mutex);
        const qint64 now = clock.elapsed();
        if (!outgoing.lineOwed()) {
            // A printer that answers in order sends the question's answer right behind the line's late one; when none
            // has come by then, the line's own answer was lost and the question's answered it.
            if (outgoing.questionOwed() && now - lineAnsweredAt >= slowestAnswer + linkTimes.questionAnswerMs)
                outgoing.questionSettled();
            return true;
        }
        // So is a line kept over a reopen: sent again, it could be carried out twice. A printer that dwells, heats or
        // homes is silent on purpose: asking before it is done would have the firmware take the query for an error.
        // A heat-up that reported its temperatures is over once the reports have stopped.
        ask = ask || linkpolicy::shouldAskAgain(outgoing.natureInFlight(), now - wordAt, linkTimes) ||
              linkpolicy::heatUpReportsStopped(outgoing.natureInFlight(), lastByteAt > sentAt, now - lastByteAt,
                                               now - wordAt, linkTimes);
    }
    return !ask || askAgainAfterSilence(port);
}

// The reply to the waiting line was lost or garbled (a stray frame byte, noise before its "ok"), or the
// printer missed the line. A query answers with "ok", which releases the waiting line; no line is sent
// again, so none runs twice. What the stray bytes left open is forgotten, or the answer would vanish too.
bool ComThread::askAgainAfterSilence(QSerialPort &port)
{
    const QByteArray query = QByteArray(printerwire::SilenceQuery) + '\n';
    {
        QMutexLocker lock(&mutex);
        replies = ReplyStreams();
        receivedQueue.append(query);
        silentTooLong = true;
        askedAboutLine = true;
        // The query brings an answer of its own: a printer that was only late answers both.
        outgoing.asked();
    }
    return writeLine(port, query);
}

bool ComThread::writeLine(QSerialPort &port, const QByteArray &line)
{
    {
        QMutexLocker lock(&mutex);
        wordAt = clock.elapsed();
    }
    return writeBytes(port, line);
}

bool ComThread::writeBytes(QSerialPort &port, const QByteArray &line)
{
    trafficSeen = true;
    // Written straight to the descriptor: a failure shows at once, and the port's write notifier, with its
    // wake-ups of the thread's event dispatcher, is left out of every line. Reads still go through the port.
    const int fd = int(port.handle());
    for (const char *rest = line.constData(), *const end = rest + line.size(); rest < end;) {
        const ssize_t written = ::write(fd, rest, size_t(end - rest));
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            fail("Write error. " + qt_error_string(errno));
            return false;
        }
        if (written > 0)
            rest += written;
        if (rest == end)
            break;
        // The terminal is full (the printer may hold it with XOFF): give the port its events, wait until
        // it takes bytes again, and give up when the link is being destroyed.
        QCoreApplication::processEvents();
        if (stopRequested)
            return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 2);
    }
    return true;
}

void ComThread::readPort(QIODevice &port)
{
    const QByteArray bytes = port.readAll();
    if (bytes.isEmpty())
        return;
    trafficSeen = true;
    ReplyEffects effects;
    QByteArray text;
    {
        // The answers and what they settle in one locked step: a snapshot never sees a line acknowledged and its
        // place still kept.
        QMutexLocker lock(&mutex);
        silentTooLong = false;
        const bool wasOwed = outgoing.lineOwed();
        const int owedBefore = outgoing.answersOwed();
        std::atomic<int> owed{owedBefore};
        text = readReplies(replies, bytes, owed, effects);
        lastByteAt = clock.elapsed();
        if (effects.restarted)
            outgoing.settleAnswers();
        // In order: the line's answer first, then the question's.
        for (int answers = owedBefore - owed; answers > 0 && !effects.restarted; --answers)
            if (outgoing.answerCame() == OutgoingLines::Answered::Line)
                lineAnsweredAt = lastByteAt;
        // Only the firmware's word that it is at work puts a question about the line off; its other lines (a
        // temperature report it sends on its own) come whether the answer was lost or not.
        if (effects.busy)
            wordAt = lastByteAt;
        // A restart settles the line without answering it: the wait up to it is no answer. A line kept over a reopen
        // has waited on this connection since it opened: an answer held while the port was closed comes at once.
        if (wasOwed && !outgoing.lineOwed() && !effects.restarted && !askedAboutLine &&
            !linkpolicy::isSlowByNature(outgoing.natureInFlight().kind))
            slowestAnswer = std::max(slowestAnswer, lastByteAt - std::max(sentAt, connectedAt));
        if (!outgoing.lineOwed()) {
            outgoing.forgetInFlight();
            // The printer is back where the print paused: the capture is done with.
            if (capture.returning && !outgoing.waits(LineOrigin::WayBack))
                capture = ResumeCapture();
        }
        // Where the head is and what the printer has done of the program is unknown from now on.
        if (effects.restarted && (cursor > 0 || capture.valid))
            restartedMidProgram = true;
        if (effects.restarted && runningState != RunState::Halted)
            haltProgram();
        // A firmware starts in millimetres and absolute modes, whatever the lines before the restart had set: the
        // host's own lines are written for those from now on.
        if (effects.restarted) {
            ++printerRestarts;
            homed = 0;
            parser.inches = false;
            parser.relativeXYZ = parser.relativeE = false;
        }
    }
    receivedQueue.append(text);
    // The printer is still there: the answer to the line in flight counts whenever it comes, before the port
    // closes or after it opens again. Only the first fault line ends the link; what comes on is read for that answer.
    // The Error shows at once: a press meanwhile meets a link that is down, not a print that still runs.
    if (!effects.hardwareError.isEmpty() && !readingOnAfterFault) {
        fail("Hardware Error: \"" + QString::fromUtf8(effects.hardwareError) + '"', linkpolicy::LinkBreak::FaultLine);
        readingOnAfterFault = true;
        readOnForOwedAnswer(port, linkpolicy::LinkBreak::FaultLine);
        readingOnAfterFault = false;
    }
}

void ComThread::simulateSent(const QByteArray &lines)
{
    QMutexLocker lock(&mutex);
    // One command at a time, as feed parses them: the line that lost an axis is kept for the person to be told.
    parser.lineBuffer.append(lines);
    int start = 0;
    QByteArray line;
    while (::nextLine(parser.lineBuffer, start, line)) {
        follow(parser, line, lostBy, frameSetBy);
        homed = linkpolicy::homedAfter(homed, line);
    }
    parser.lineBuffer.remove(0, start);
}

LinkSnapshot ComThread::snapshot() const
{
    QMutexLocker lock(&mutex);
    LinkSnapshot now;
    now.state = linkState;
    now.linesOwed = outgoing.answersOwed();
    now.noReply = silentTooLong;
    if (now.state == LinkState::Error)
        now.error = error;
    now.runState = runningState;
    now.programPosition = cursor;
    now.programLinesConsumed = programLinesConsumed;
    now.restartedMidProgram = restartedMidProgram;
    now.printerRestarts = printerRestarts;
    now.connection = connections;
    now.reconnectPending = reconnectRequested;
    now.brokenByFaultLine = now.state == LinkState::Error && lastBreak == linkpolicy::LinkBreak::FaultLine;
    // The pump takes a line from the queue and counts it outstanding in one locked step.
    now.commandsOutstanding =
        now.state == LinkState::Online && (now.linesOwed > 0 || outgoing.hasQueued() || outgoing.hasOutOfBand());
    now.programLineOwed = outgoing.lineOwed() && outgoing.inFlight()->origin == LineOrigin::File;
    now.commandLinesAnswered = outgoing.answeredThrough();
    now.commandLinesQueued = outgoing.lastId();
    now.emergencyStopped = emergencyStopped;
    now.printer = {parser.rec.z, parser.rec.f, parser.rec.fan, parser.headTemp, parser.bedTemp};
    if (capture.valid && !capture.returning) {
        if (capture.place.unknownAxes)
            now.wayBackUnknownAfter = capture.place.lostBy;
        else if (const uint8_t lost = parser.unknownAxes & (AxisX | AxisY | AxisZ))
            now.wayBackUnknownAfter = firstOf(lost, lostBy, 3);
        else if (const uint8_t apart = framesApart(capture.place.frame, parser.frame))
            now.coordinatesChangedBy = firstOf(apart, frameSetBy, 3);
    }
    now.paused = startAnnounced && runningState == RunState::Halted && cursor < program.size();
    now.pausedUnhomed = now.paused && pausedUnhomed;
    return now;
}

QByteArray ComThread::nextProgramCommand()
{
    QMutexLocker lock(&mutex);
    if (runningState != RunState::Running)
        return {};
    const int bypass = bypassFlags;
    const char *const begin = program.constData();
    const char *at = begin + cursor;
    int lines = 0;
    QByteArray command;
    // The heat bypass keeps the lines that turn a heater off: the print must not end with its heaters on.
    do
        command = fetchProgramCommand(at, begin + program.size(), &lines, bypass & ~BypassHeat);
    while ((bypass & BypassHeat) && isBypassed(command, BypassHeat) && !linkpolicy::turnsHeaterOff(command));
    cursor = int(at - begin);
    programLinesConsumed += lines;
    if (command.isEmpty())
        runningState = RunState::Halted;
    return command;
}

void ComThread::requestPort(const QString &name, int baudRate, bool open)
{
    QMutexLocker lock(&mutex);
    requestedPortName = name;
    requestedBaudRate = baudRate;
    requestedOpen = open;
}

void ComThread::reconnect()
{
    requestedOpen = true;
    reconnectRequested = true;
}

void ComThread::setParkPosition(float x, float y, float feed)
{
    parkX = x;
    parkY = y;
    parkFeed = feed;
}

void ComThread::setBypassHeatCommands(bool on)
{
    if (on)
        bypassFlags |= BypassHeat;
    else
        bypassFlags &= ~BypassHeat;
}

void ComThread::setBypassFanCommands(bool on)
{
    if (on)
        bypassFlags |= BypassFan;
    else
        bypassFlags &= ~BypassFan;
}

bool ComThread::bypassHeatCommands() const
{
    return bypassFlags & BypassHeat;
}

bool ComThread::bypassFanCommands() const
{
    return bypassFlags & BypassFan;
}

LinkPress<PlayOutcome> ComThread::playPause()
{
    QMutexLocker lock(&mutex);
    LinkPress<PlayOutcome> press{PlayOutcome::Refused, snapshot()};
    const qint64 idBefore = outgoing.lastId();
    if (linkState != LinkState::Online)
        return press;
    const bool atEnd = cursor >= program.size();
    if (atEnd && press.before.programLineOwed) {
        press.outcome = PlayOutcome::Finishing;
        return press;
    }
    if (atEnd)
        rewindProgram();
    if (runningState != RunState::Halted) {
        pauseStreaming();
        press.outcome = PlayOutcome::Paused;
    } else if (restartedMidProgram && cursor != 0) {
        // Going on from the middle would print in the air, or into the part, with the extruder anywhere.
        press.outcome = PlayOutcome::PositionLost;
    } else if (!wayBackKnown()) {
        press.outcome = PlayOutcome::WayBackUnknown;
    } else {
        if (cursor == 0 && !startAnnounced)
            outgoing.queue(LineOrigin::Command, "M110 S1"); // the printer shows that a print runs
        startAnnounced = true;
        startStreaming();
        press.outcome = PlayOutcome::Started;
    }
    if (outgoing.lastId() != idBefore)
        press.lastQueued = outgoing.lastId();
    return press;
}

LinkPress<StopOutcome> ComThread::stop()
{
    QMutexLocker lock(&mutex);
    LinkPress<StopOutcome> press{StopOutcome::NothingStarted, snapshot()};
    const bool atStart = cursor == 0;
    // A print still at its first line has had its start notice once Play started it: the printer shows that a print
    // runs until it hears of the stop.
    const bool started = !atStart || startAnnounced;
    // Halts without a park of its own: a running print's park goes out with the stop's notice.
    const bool park = runningState == RunState::Running && !atStart;
    rewindProgram();
    if (!started)
        return press;
    if (linkState != LinkState::Online) {
        press.outcome = StopOutcome::Kept;
        return press;
    }
    press.lastQueued = queueStopLines(park);
    press.outcome = StopOutcome::Stopped;
    return press;
}

qint64 ComThread::queueStopLines(bool park)
{
    QMutexLocker lock(&mutex);
    if (park)
        parkHead();
    outgoing.queue(LineOrigin::Command, "M110 S2");
    // The printer must not be left heating: the file's end would have turned the heaters off.
    return outgoing.queue(LineOrigin::Command, "M104 S0\nM140 S0");
}

bool ComThread::startStreaming()
{
    QMutexLocker lock(&mutex);
    if (capture.valid && !capture.returning && !restoreResumeState())
        return false;
    runningState = RunState::Running;
    pausedUnhomed = false;
    return true;
}

void ComThread::pauseStreaming()
{
    QMutexLocker lock(&mutex);
    // A pause during the return keeps the capture: the printer is somewhere between the park and the kept place. The
    // rest of the return does not go out: the park follows the line in flight.
    if (capture.returning) {
        capture.returning = false;
        withdrawWayBack();
        parkHead();
    } else if (runningState == RunState::Running && cursor > 0) {
        captureResumeState();
    } else if (runningState == RunState::Running) {
        // Before the program's first line went out, the printer is where the lines before left it: the resume has
        // no place of the program's to go back to, and the head is not parked.
        pausedUnhomed = !mayMoveHead();
    }
    runningState = RunState::Halted;
}

bool ComThread::takeTrafficSeen()
{
    return trafficSeen.exchange(false);
}

void ComThread::setTimes(const linkpolicy::LinkTimes &times)
{
    QMutexLocker lock(&mutex);
    linkTimes = times;
}

linkpolicy::LinkTimes ComThread::times() const
{
    QMutexLocker lock(&mutex);
    return linkTimes;
}

void ComThread::setSilenceLimit(int ms)
{
    QMutexLocker lock(&mutex);
    linkTimes.silenceLimitMs = ms;
}

linkpolicy::LinkActivity ComThread::activity() const
{
    QMutexLocker lock(&mutex);
    const qint64 now = clock.elapsed();
    return {linkState == LinkState::Online && outgoing.lineOwed(),
            outgoing.natureInFlight(),
            now - sentAt,
            now - lastByteAt,
            now - wordAt,
            slowestAnswer};
}

void ComThread::askAgainNow()
{
    askRequested = true;
}

qint64 ComThread::sendCommand(const QString &text)
{
    QMutexLocker lock(&mutex);
    qint64 last = 0;
    for (const QByteArray &line : text.toUtf8().split('\n'))
        last = std::max(
            last, outgoing.queue(linkpolicy::isOutOfBand(line) ? LineOrigin::OutOfBand : LineOrigin::Command, line));
    return last;
}

QString ComThread::sendTyped(const QList<QByteArray> &commands)
{
    QMutexLocker lock(&mutex);
    if (runningState == RunState::Running) {
        const GCodeParser before = parserAhead();
        GCodeParser after = before;
        for (const QByteArray &command : commands) {
            simulate(after, command + '\n');
            // G92 E too: the program's next extruding move would push or pull the difference.
            const bool setsPosition =
                after.has['G' - 'A'] && after.param['G' - 'A'] >= 92 && after.param['G' - 'A'] < 93;
            if (setsPosition || !sameFrame(before, after))
                return '"' + QString::fromUtf8(command) +
                       "\" not sent: it changes how the printer reads the print's lines (their units, modes, arc plane "
                       "or coordinates) while they stream. Pause the print first.";
        }
    }
    for (const QByteArray &command : commands)
        sendCommand(QString::fromUtf8(command));
    return {};
}

bool ComThread::isPending(const QByteArray &line) const
{
    QMutexLocker lock(&mutex);
    return outgoing.isPending(line);
}

void ComThread::setRepeatCommand(const QString &text)
{
    QMutexLocker lock(&mutex);
    repeat = text.toUtf8();
}

QByteArray ComThread::repeatCommand() const
{
    QMutexLocker lock(&mutex);
    return repeat;
}

void ComThread::setProgram(const QByteArray &newProgram)
{
    QMutexLocker lock(&mutex);
    program = newProgram;
    rewindProgram();
}

void ComThread::rewindProgram()
{
    QMutexLocker lock(&mutex);
    cursor = 0;
    programLinesConsumed = 0;
    startAnnounced = false;
    pausedUnhomed = false;
    outgoing.programRewound();
    restartedMidProgram = false;
    runningState = RunState::Halted;
    // What of a way back has not gone out never does: a stop's park follows the line in flight.
    withdrawWayBack();
    capture = ResumeCapture();
}

bool ComThread::isProgramAtStart() const
{
    QMutexLocker lock(&mutex);
    return cursor == 0;
}

bool ComThread::isProgramAtEnd() const
{
    QMutexLocker lock(&mutex);
    return cursor >= program.size();
}

GCodeParser ComThread::parserAhead() const
{
    QMutexLocker lock(&mutex);
    GCodeParser ahead = parser;
    simulate(ahead, outgoing.queuedTexts().join('\n') + '\n');
    return ahead;
}

void ComThread::withdrawWayBack()
{
    QMutexLocker lock(&mutex);
    outgoing.withdraw(LineOrigin::WayBack);
}

PrinterModes ComThread::modesAhead() const
{
    return modesOf(parserAhead());
}

qint64 ComThread::moveHeadTo(float x, float y)
{
    QMutexLocker lock(&mutex);
    return outgoing.queue(LineOrigin::Command, "G90\n" + travelMove(modesAhead(), parkFeed, x, y));
}

qint64 ComThread::parkHead()
{
    QMutexLocker lock(&mutex);
    if (!mayMoveHead())
        return 0;
    return moveHeadTo(parkX, parkY);
}

bool ComThread::mayMoveHead() const
{
    QMutexLocker lock(&mutex);
    if ((homed & (AxisX | AxisY)) == (AxisX | AxisY))
        return true;
    const char *at = program.constData() + cursor;
    const char *const end = program.constData() + program.size();
    for (QByteArray command; !(command = tokenizeCommand(at, end, nullptr)).isEmpty();)
        if (linkpolicy::homedAfter(0, command) & (AxisX | AxisY))
            return false;
    return true;
}

void ComThread::captureResumeState()
{
    QMutexLocker lock(&mutex);
    keepResumePlace();
    parkHead();
}

void ComThread::keepResumePlace()
{
    QMutexLocker lock(&mutex);
    ResumePlace &place = capture.place;
    place.x = parser.rec.x;
    place.y = parser.rec.y;
    place.z = parser.rec.z;
    place.feed = parser.machineFeed;
    place.e = parser.rec.e;
    place.inches = parser.inches;
    place.relativeXYZ = parser.relativeXYZ;
    place.relativeE = parser.relativeE;
    place.headTarget = parser.headTemp;
    place.bedTarget = parser.bedTemp;
    // The head goes back on no axis of a printer not homed: the firmware has no place for it.
    pausedUnhomed = !mayMoveHead();
    place.setAxes = pausedUnhomed ? uint8_t(parser.setAxes & AxisE) : parser.setAxes;
    place.unknownAxes = parser.unknownAxes;
    place.plane = parser.plane;
    place.frame = parser.frame;
    place.lostBy.clear();
    for (int bit = 0; bit < 4 && place.lostBy.isEmpty(); ++bit)
        if (parser.unknownAxes & (1 << bit))
            place.lostBy = lostBy[bit];
    capture.valid = true;
}

bool ComThread::wayBackKnown() const
{
    QMutexLocker lock(&mutex);
    if (!capture.valid || capture.returning)
        return true;
    // A move the link could not follow took the printer somewhere unknown: going back would be a guess.
    if (capture.place.unknownAxes)
        return false;
    // So would a way back from a head whose place a line since lost (a quick stop, a probe), or to coordinates moved
    // by an amount unknown (home offsets); the commands still queued go out before the resume.
    const GCodeParser ahead = parserAhead();
    return !(ahead.unknownAxes & (AxisX | AxisY | AxisZ)) && !framesApart(capture.place.frame, ahead.frame);
}

bool ComThread::restoreResumeState()
{
    QMutexLocker lock(&mutex);
    if (!capture.valid || capture.returning)
        return true;
    if (!wayBackKnown())
        return false;
    // The commands still queued go out before the resume (a Set Z held behind a heating wait, the park move
    // itself when Play comes quickly): the resume starts from where they leave the head and the modes.
    const GCodeParser ahead = parserAhead();
    const QByteArray back = wayBackLines(capture.place, ahead, parkFeed);
    if (back.isEmpty()) {
        capture = ResumeCapture();
        return true;
    }
    outgoing.queue(LineOrigin::WayBack, back);
    capture.returning = true;
    return true;
}

QByteArray ComThread::takeReceived()
{
    return receivedQueue.takeAll();
}

QString ComThread::portName() const
{
    QMutexLocker lock(&mutex);
    return requestedPortName;
}

void ComThread::markDisconnected()
{
    fail("Disconnected");
}
