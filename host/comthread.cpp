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
    // Units typed while paused would leave the program's lines read in them.
    if (ahead.inches != place.inches)
        back += place.inches ? "G20\n" : "G21\n";
    const PrinterModes units{place.inches, ahead.relativeXYZ, ahead.relativeE};
    const auto known = [&place](uint8_t axis) { return (place.setAxes & axis) != 0; };
    const auto optional = [&](uint8_t axis, float v) { return known(axis) ? std::optional<float>(v) : std::nullopt; };
    const std::optional<float> x = optional(AxisX, place.x), y = optional(AxisY, place.y);
    if (x || y || (known(AxisZ) && ahead.rec.z != place.z)) {
        // Z may have been moved while paused: the head goes back over the part at the higher of the two heights, so
        // a head below the print height rises first and one above it comes down once it is back over its place.
        QByteArray toPlace = x || y ? travelMove(units, travelFeed, x, y) + '\n' : QByteArray();
        QByteArray toHeight;
        if (known(AxisZ) && ahead.rec.z != place.z)
            toHeight = travelMove(units, float(zMoveFeed), std::nullopt, std::nullopt, place.z) + '\n';
        back += "G90\n" + (ahead.rec.z < place.z ? toHeight + toPlace : toPlace + toHeight);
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
    return pendingTextReplies <= 0 && (outgoing.hasQueued() || !repeat.isEmpty() ||
                                       (runningState == RunState::Running && cursor < program.size()));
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
    const bool owedOverReopen = pendingTextReplies > 0 && linkpolicy::keepsOwedLine(cause);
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
    pendingTextReplies = owedOverReopen ? 1 : 0;
    silentTooLong = false;
}

void ComThread::pumpPort(QSerialPort &port)
{
    readPort(port);
    if (!sendOutOfBand(port) || !checkOwedAnswer(port))
        return;
    if (linkState == LinkState::Online && pendingTextReplies <= 0) {
        QByteArray line;
        {
            // Chosen and simulated in one locked step: a pause then captures the printer after every program
            // line that has been taken, and no program line is taken after it.
            QMutexLocker lock(&mutex);
            if (const std::optional<OutgoingLine> next = nextLine()) {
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
    pendingTextReplies = 0;
    rewindProgram();
    repeat.clear();
    fail(printUnderWay
             ? "Emergency stop (M112): the printer has halted and the print is stopped. Reset the printer, then "
               "Reconnect."
             : "Emergency stop (M112): the printer has halted. Reset the printer, then Reconnect.");
    emergencyStopped = true;
}

void ComThread::noteSent(const QByteArray &line)
{
    receivedQueue.append(line);
    simulateSent(line);
    sentAt = clock.elapsed();
    askedAboutLine = false;
    ++pendingTextReplies;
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
    while (pendingTextReplies > 0 && !since.hasExpired(ms) && port.waitForReadyRead(int(ms - since.elapsed())))
        readPort(port);
}

bool ComThread::checkOwedAnswer(QSerialPort &port)
{
    const bool asked = askRequested.exchange(false);
    if (linkState != LinkState::Online || pendingTextReplies <= 0)
        return true;
    bool ask = asked;
    {
        QMutexLocker lock(&mutex);
        const qint64 now = clock.elapsed();
        // So is a line kept over a reopen: sent again, it could be carried out twice. A printer that dwells, heats or
        // homes is silent on purpose: asking before it is done would have its late "ok" and the query's answer
        // acknowledge the next line early, or the firmware take the query for an error.
        ask = ask || linkpolicy::shouldAskAgain(outgoing.natureInFlight(), now - wordAt, linkTimes);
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
        const bool wasOwed = pendingTextReplies > 0;
        text = readReplies(replies, bytes, pendingTextReplies, effects);
        lastByteAt = clock.elapsed();
        // Only the firmware's word that it is at work puts a question about the line off; its other lines (a
        // temperature report it sends on its own) come whether the answer was lost or not.
        if (effects.busy)
            wordAt = lastByteAt;
        // A restart settles the line without answering it: the wait up to it is no answer. A line kept over a reopen
        // has waited on this connection since it opened: an answer held while the port was closed comes at once.
        if (wasOwed && pendingTextReplies <= 0 && !effects.restarted && !askedAboutLine &&
            !linkpolicy::isSlowByNature(outgoing.natureInFlight().kind))
            slowestAnswer = std::max(slowestAnswer, lastByteAt - std::max(sentAt, connectedAt));
        if (pendingTextReplies <= 0) {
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
        for (const char *cur = line.constData(), *const end = cur + line.size(); cur < end && *cur;) {
            const uint8_t unknownBefore = parser.unknownAxes;
            try {
                parser.parseCommand(&cur);
            } catch (...) {
                // The simulation serves the readouts and pausing; a line it cannot follow is still sent.
                cur = end;
            }
            for (int bit = 0; bit < 4; ++bit)
                if (parser.unknownAxes & ~unknownBefore & (1 << bit))
                    lostBy[bit] = line.trimmed();
        }
    }
    parser.lineBuffer.remove(0, start);
}

LinkSnapshot ComThread::snapshot() const
{
    QMutexLocker lock(&mutex);
    LinkSnapshot now;
    now.state = linkState;
    now.linesOwed = pendingTextReplies;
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
    now.programLineOwed =
        pendingTextReplies > 0 && outgoing.inFlight() && outgoing.inFlight()->origin == LineOrigin::File;
    now.commandLinesAnswered = outgoing.answeredThrough(pendingTextReplies > 0);
    now.commandLinesQueued = outgoing.lastId();
    now.emergencyStopped = emergencyStopped;
    now.printer = {parser.rec.z, parser.rec.f, parser.rec.fan, parser.headTemp, parser.bedTemp};
    if (capture.valid && !capture.returning && capture.place.unknownAxes)
        now.wayBackUnknownAfter = capture.place.lostBy;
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

bool ComThread::startStreaming()
{
    QMutexLocker lock(&mutex);
    if (capture.valid && !capture.returning && !restoreResumeState())
        return false;
    runningState = RunState::Running;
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
    } else if (runningState == RunState::Running) {
        captureResumeState();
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
    return {linkState == LinkState::Online && pendingTextReplies > 0,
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

void ComThread::sendCommand(const QString &text, LineOrigin origin)
{
    QMutexLocker lock(&mutex);
    for (const QByteArray &line : text.toUtf8().split('\n'))
        outgoing.queue(linkpolicy::isOutOfBand(line) ? LineOrigin::OutOfBand : origin, line);
}

bool ComThread::isPending(const QByteArray &line) const
{
    QMutexLocker lock(&mutex);
    return outgoing.isPending(line, pendingTextReplies > 0);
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

void ComThread::moveHeadTo(float x, float y)
{
    QMutexLocker lock(&mutex);
    outgoing.queue(LineOrigin::Park, "G90\n" + travelMove(modesAhead(), parkFeed, x, y));
}

void ComThread::parkHead()
{
    moveHeadTo(parkX, parkY);
}

void ComThread::captureResumeState()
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
    place.setAxes = parser.setAxes;
    place.unknownAxes = parser.unknownAxes;
    place.lostBy.clear();
    for (int bit = 0; bit < 4 && place.lostBy.isEmpty(); ++bit)
        if (parser.unknownAxes & (1 << bit))
            place.lostBy = lostBy[bit];
    capture.valid = true;
    parkHead();
}

bool ComThread::restoreResumeState()
{
    QMutexLocker lock(&mutex);
    if (!capture.valid || capture.returning)
        return true;
    // A move the link could not follow took the printer somewhere unknown: going back would be a guess.
    if (capture.place.unknownAxes)
        return false;
    // The commands still queued go out before the resume (a Set Z held behind a heating wait, the park move
    // itself when Play comes quickly): the resume starts from where they leave the head and the modes.
    const QByteArray back = wayBackLines(capture.place, parserAhead(), parkFeed);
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
