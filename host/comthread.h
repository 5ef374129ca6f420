#pragma once
// The serial link of one printer: a thread that owns the port, keeps it open or closed as the panel asks,
// sends one text line per "ok" (queued commands first, then a held repeat command, then the program) and
// hands what the printer says to the GUI thread. The GUI thread never touches the port; it asks the link through
// named operations and reads it through one snapshot, taken in one locked step, so a tick of the panel sees one
// consistent state.
// Failures become the Error state with a text; nothing is thrown.
#include "common/gcodesim.h"
#include "host/linkpolicy.h"
#include "host/linkprotocol.h"
#include "host/outgoinglines.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QRecursiveMutex>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>

class QIODevice;
class QSerialPort;

enum class LinkState { Offline = 0, Error = 1, Online = 2 };

// The printer as the link follows it from every line sent: what the panel's readouts and dialogs show of it.
struct SimulatedPrinter
{
    float z = 0;
    float feed = 0; // mm/min; 0 while no line has set one
    int fan = 0;    // 0..255
    float headTarget = 0, bedTarget = 0;
};

// Whether the link takes commands from its program.
enum class RunState { Halted = 0, Running = 1 };

// The link as the panel sees it, taken in one locked step (ComThread::snapshot).
struct LinkSnapshot
{
    LinkState state = LinkState::Offline;
    int linesOwed = 0;    // lines sent and not acknowledged; the link is busy above 0
    bool noReply = false; // the line owed has waited past the silence limit without a byte from the printer
    QString error;        // the error text while in Error, else empty
    RunState runState = RunState::Halted;
    int programPosition = 0; // byte offset of the next program command
    int programLinesConsumed = 0;
    // The printer said "start" with the program under way: where its head is, is unknown, and the program may only
    // start again from its first line. Until the program is rewound or replaced.
    bool restartedMidProgram = false;
    // Counts the printer's "start" over the link's life: a restarted firmware has forgotten what it was told (speed
    // and flow factors, temperatures).
    int printerRestarts = 0;
    // Counts the port's successful openings: what was queued before the count changed was dropped by the reopen.
    int connection = 0;
    bool reconnectPending = false; // a reconnect was asked for and the thread has not made it yet
    // The link went to Error on a fault line from the printer: the printer is still there, and a reconnect reaches it.
    bool brokenByFaultLine = false;
    // The line sent last is the program's and its answer is owed.
    bool programLineOwed = false;
    // A queued command waits or the line sent last is not acknowledged, on a link that is Online: what the printer
    // was told has not all reached it yet.
    bool commandsOutstanding = false;
    // The ids of the link's outgoing lines (OutgoingLines): the newest one queued or sent so far, and the newest up to
    // which every line is answered or was dropped. A line is answered once the second has reached its own.
    qint64 commandLinesQueued = 0;
    qint64 commandLinesAnswered = 0;
    // The link sent an emergency stop (M112): the print is stopped, the printer halted until it is reset, and the link
    // is in Error until it is reconnected.
    bool emergencyStopped = false;
    SimulatedPrinter printer; // the printer as the lines sent so far leave it
    // A paused print whose place a line the link could not follow had moved: that line, which may have gone out long
    // before the pause (empty when none). Play does not go on from there, as the way back to it is unknown.
    QByteArray wayBackUnknownAfter;
    // The print was started (its start notice queued) and is halted inside the program: paused, or halted by a break
    // of the link.
    bool paused = false;
    // The print paused before the printer was homed: the head stays where it is (ComThread::mayMoveHead).
    bool pausedUnhomed = false;
    // A paused print whose coordinates a line sent since the pause moved by an amount the link cannot know (home
    // offsets, a G92 of a place lost): that line (empty when none). Play does not go on from there either.
    QByteArray coordinatesChangedBy;

    // The state's name; in Error ": " and the error text; Online with a line owed ", busy", and ", no reply" while
    // that line has waited past the silence limit.
    QString statusText() const;
};

// The error text of a link whose port has gone from under it.
constexpr char lostPortText[] = "Disconnected: the printer's port has closed (unplugged or switched off)";
// "Offline", "Error" or "Online".
QString linkStateName(LinkState state);

// The feed (mm/min) of the moves in Z that the host makes itself.
constexpr int zMoveFeed = 1200;

// The units and modes a printer reads its lines in, as the lines sent to it leave them: the host's own lines written
// in a program's midst fit them.
struct PrinterModes
{
    bool inches = false; // after G20
    bool relativeXYZ = false, relativeE = false;

    // A length or feed given in mm, as the printer reads it.
    float inUnits(float mm) const { return inches ? mm / 25.4f : mm; }
};
// The lines that bring a printer from the relative modes `from` to those of `to`: G90 or G91 where the axes' differ,
// then M82 or M83 after it or where the extruder's differs. Empty when they agree.
QByteArray modeLines(const PrinterModes &from, const PrinterModes &to);
// Set Z: the head to height z mm at zMoveFeed, in the printer's units; a printer in relative mode is put in absolute
// mode for the move and back after it.
QByteArray setZLines(float z, const PrinterModes &modes);

// Where a paused print goes on from: the printer as the lines sent before the pause left it, as the parser follows it.
struct ResumePlace
{
    float x = 0, y = 0, z = 0; // mm
    float e = 0;               // mm of filament
    float feed = 0;            // mm/min, the firmware's (GCodeParser::machineFeed); 0 while no line has set one
    bool inches = false;
    bool relativeXYZ = false, relativeE = false;
    float headTarget = 0, bedTarget = 0; // the heaters' targets; 0: none set
    uint8_t setAxes = 0;                 // GCodeParser::setAxes
    uint8_t unknownAxes = 0;             // GCodeParser::unknownAxes: no way back goes to a place guessed
    QByteArray lostBy;                   // the line that lost the first of the unknown axes
    ArcPlane plane = ArcPlane::XY;
    GCodeFrame frame; // the coordinates the place is in
};
// The axes (AxisBit) whose coordinates `now` has moved from those of `place` by an amount unknown (home offsets, a G92
// of a place lost): no way back to the place is exact.
uint8_t framesApart(const GCodeFrame &place, const GCodeFrame &now);
// The G92 that puts the coordinates of the printer `now` back to those of `place`, in the units given, for the axes
// that G92 has shifted since by a known amount; empty when none. The axes framesApart names are left as they are.
QByteArray frameLines(const GCodeFrame &place, const GCodeParser &now, const PrinterModes &units);
// The way back to the place from where the lines queued before it leave the printer (`ahead`): the heaters back to
// their targets and waited for where they were turned down meanwhile, the place's units, arc plane and coordinates
// (frameLines) where others were set meanwhile, the head back over its place at travelFeed, at the higher of the two
// heights first, then the feed, the extruder's place and the modes, all in the place's units. Only what the lines sent
// had set: no move on an axis, no feed and no extruder place that no line gave. Empty when nothing needs restoring.
// The caller refuses a way back from coordinates framesApart names, or from a head whose place is unknown.
QByteArray wayBackLines(const ResumePlace &place, const GCodeParser &ahead, float travelFeed);

enum class PlayOutcome {
    Refused,        // the link is not Online: nothing changed
    Paused,         // a running print paused: parked when the printer is homed and a program line has gone out
    PositionLost,   // the printer restarted during the print: it cannot go on from the middle; nothing changed
    WayBackUnknown, // the print paused after a move the link could not follow: nothing changed
    Finishing,      // every line of the print went out and the printer has not answered the last: nothing changed
    Started, // started (its start notice queued once per start) or resumed, the way back to the paused place first
};
enum class StopOutcome {
    NothingStarted, // the program was at its start and not started: rewound only
    Stopped,        // rewound; the stop's lines are queued
    Kept,           // rewound; the link is down: nothing queued, the stop's lines are the panel's to send later
};
// What one press did to the link, in the one locked step that did it.
template<typename Outcome> struct LinkPress
{
    Outcome outcome;
    LinkSnapshot before; // the link as the press found it
    // The id of the last line the press queued (OutgoingLines); 0 when it queued none.
    qint64 lastQueued = 0;
};

// Bytes queued between the GUI thread and the link thread; each operation holds the link's mutex, which
// is recursive, so a caller may already hold it.
class LockedByteQueue
{
public:
    explicit LockedByteQueue(QRecursiveMutex *mutex);

    void append(const QByteArray &bytes);
    QByteArray takeAll();

private:
    QRecursiveMutex *mutex;
    QByteArray bytes;
};

// The link's thread is a member, not its base, and the link has no virtual function: the thread starts once every
// member it uses exists and stops before any goes, and no object's type changes under it while it runs. A class
// derived from it must add nothing the thread uses.
class ComThread
{
public:
    // Starts the thread at once; the link stays Offline until the panel asks for an open port.
    ComThread();
    // Waits, without a time limit, until the thread has left its loop and closed the port.
    ~ComThread();
    ComThread(const ComThread &) = delete;
    ComThread &operator=(const ComThread &) = delete;

protected:
    mutable QRecursiveMutex mutex;
    LockedByteQueue receivedQueue{&mutex}; // text-channel bytes and an echo of each line sent, in order

public:
    // The link's state, its program's progress and the printer it simulates, in one locked step.
    LinkSnapshot snapshot() const;

    // The port to use, its baud rate and whether it should be open, in one step; the thread reopens on its next
    // pass when any of them differs from what it applied.
    void requestPort(const QString &name, int baudRate, bool open);
    // Opens the port, closing it first even when nothing changed: a link in Error comes back this way.
    void reconnect();
    // Where captureResumeState parks the head and the feed (mm/min) of the park and return moves.
    void setParkPosition(float x, float y, float feed);
    // The program's heating (M104, M109, M140, M190) or fan commands (M106, M107, M126, M127) are skipped.
    void setBypassHeatCommands(bool on);
    void setBypassFanCommands(bool on);
    bool bypassHeatCommands() const;
    bool bypassFanCommands() const;

    // Play/Pause in one locked step: pauses a running program, or starts it (a finished one from its first line) or
    // resumes it. A start from the program's first line queues the start notice ("M110 S1"), once for each start: a
    // pause before any program line went out keeps it, and takes no place to go back to. Nothing is queued for a
    // press that does not start.
    LinkPress<PlayOutcome> playPause();
    // Stop in one locked step: halts and rewinds the program; a started one (past its start, or its start notice
    // queued) gets the stop's lines (queueStopLines), behind the park move when it was running past its start.
    LinkPress<StopOutcome> stop();
    // The lines a stop owes the printer, behind what waits: the park move when asked, the stop notice ("M110 S2"), and
    // the heaters turned off, as the end of a print turns them off. The id of the last.
    qint64 queueStopLines(bool park);
    // Starts or resumes taking commands from the program; the return moves of a held resume capture go first. False,
    // and nothing changes, when the capture's place was lost to a line the link could not follow.
    bool startStreaming();
    // Stops taking commands from the program; a running one that has sent a program line keeps its resume capture and
    // parks the head. The program runs from startStreaming until a pause, its end, a "start" from the printer, a
    // rewind or the link leaving Online.
    void pauseStreaming();
    // Whether bytes went either way since the last call.
    bool takeTrafficSeen();
    // The times of the link's decisions about the line in flight (linkpolicy); the defaults are the printer's.
    void setTimes(const linkpolicy::LinkTimes &times);
    linkpolicy::LinkTimes times() const;
    // How long an ordinary line may wait without a byte from the printer before the link takes its reply as lost
    // and asks the printer again; a line slow by nature (a dwell, a heat-up, homing) gets its own time on top.
    void setSilenceLimit(int ms);
    // The line in flight and how long the printer has been quiet, as the quit weighs them.
    linkpolicy::LinkActivity activity() const;
    // Asks the printer on the next pass, as after the silence limit, when a line is still owed then: its answer
    // settles that line. For a stop that cannot wait out the limit (linkpolicy::stopAsksAtOnce).
    void askAgainNow();

    // Queues the UTF-8 text; each of its lines is sent and acknowledged on its own, an emergency command (M108, M112,
    // M410) at once, ahead of the rest and of the answer owed, and unanswered. After M112 the print is stopped: the
    // program halts and rewinds, what waits is dropped and the link goes to Error until it is reconnected. The id of
    // the last line queued; 0 for none.
    qint64 sendCommand(const QString &text);
    // Queues the commands a person typed, as sendCommand does, or none of them: while the program streams, one that
    // changes how the printer reads the program's lines (units, modes, arc plane, coordinates, G92 of any axis) would
    // go between two of them. Then the text says why, and to pause first; empty when they are queued.
    QString sendTyped(const QList<QByteArray> &commands);
    // The line (without its LF) waits in the command queue, or went out from it and is not answered yet.
    bool isPending(const QByteArray &line) const;
    // Held while a jog button is down: sent again whenever the command queue has run empty. Empty clears it.
    void setRepeatCommand(const QString &text);
    QByteArray repeatCommand() const;

    // Replaces the program and rewinds: cursor at the start, no lines consumed, halted, no resume capture.
    void setProgram(const QByteArray &program);
    void rewindProgram();
    bool isProgramAtStart() const;
    bool isProgramAtEnd() const;

    // The printer's units and modes once the lines queued now have gone out.
    PrinterModes modesAhead() const;
    // Queues "G90" and a move to (x, y) mm at parkFeed, in the units the printer reads then (inches after G20); the id
    // of its last line.
    qint64 moveHeadTo(float x, float y);
    // Queues the move to the park position when the head may move (mayMoveHead); the id of its last line, 0 when
    // nothing was queued.
    qint64 parkHead();
    // Whether the host may move the head itself: the lines sent have homed X and Y since the printer last started, or,
    // as far as the link cannot know that, the program does not home further on (a file that homes later has not
    // homed the printer yet; one that never homes is printed on a printer homed by hand). A firmware that has not
    // homed moves from where it thinks it is, maybe into the frame, or refuses the move.
    bool mayMoveHead() const;
    // Keeps the position, feed, extruder and relative modes of the printer and parks the head. When the head may not
    // move (mayMoveHead) the place keeps no axis the head could be moved on: the way back moves nothing either.
    void captureResumeState();
    // Moves back to the kept position, in Z as well, and restores feed, extruder and modes (wayBackLines); nothing
    // without a capture, or while its return is already queued. The head never crosses the part below the kept height.
    // The capture is kept until the printer has acknowledged the whole return: a link broken before that leaves the
    // print paused, and the next resume sends the return again. The return is queued behind what waits, as lines of
    // its own origin: a pause, a stop or a break of the link withdraws what of it has not gone out. False,
    // and nothing queued, when the capture's place was lost (GCodeParser::unknownAxes), the head's place is lost since
    // (a quick stop, a probe), or the coordinates were moved since by an amount unknown (framesApart).
    bool restoreResumeState();
    // Whether the way back to the paused place is known: no line the link could not follow moved the head since, and
    // the coordinates can be put back as they were.
    bool wayBackKnown() const;

    // All received text and sent-line echoes since the last call.
    QByteArray takeReceived();
    QString portName() const;
    // The printer's device has gone: Error "Disconnected"; the thread closes the port on its next pass.
    void markDisconnected();

protected:
    // The thread's body.
    void run();
    // One tick while Online: read, send one line when none is outstanding, read again.
    void pumpPort(QSerialPort &port);
    // Reads what has arrived and applies its reply lines; the text goes to receivedQueue.
    void readPort(QIODevice &port);
    // The next program command after the bypass rules; empty, and the program halted, at its end.
    QByteArray nextProgramCommand();
    // Feeds the lines to the printer's simulation, as sending them does, and follows what they tell of its place.
    void simulateSent(const QByteArray &lines);
    // Every line to send and the line in flight, the way back of a resume among them; under the mutex.
    OutgoingLines outgoing;
    // Forgets the link's traffic: frame state, both queues, unfinished replies. A line still owed its answer stays
    // owed when the break keeps it (linkpolicy::keepsOwedLine); otherwise the program goes on with it. The resume
    // capture of a paused print stays: the reopen does not move the head. A return not yet acknowledged pauses the
    // print again.
    void resetLink(bool toOffline, linkpolicy::LinkBreak cause = linkpolicy::LinkBreak::PortLost);

private:
    void reopen(QSerialPort &port, linkpolicy::LinkBreak cause);
    // The next line in order: a queued one, else the held repeat command, else the program's next; under the mutex.
    std::optional<OutgoingLine> nextLine();
    void noteSent(const QByteArray &line);
    bool writeLine(QSerialPort &port, const QByteArray &line);
    // Writes the bytes, whatever the line in flight: no word of it.
    bool writeBytes(QSerialPort &port, const QByteArray &bytes);
    // Writes the out-of-band lines waiting; false when a write failed.
    bool sendOutOfBand(QSerialPort &port);
    // After M112: the print stops on the host's side too, and the link waits for a reconnect.
    void emergencyStop();
    // M410 goes out: where the head is, is unknown, and a print under way stops there, its way back unknown.
    void quickStop(const QByteArray &line);
    // The resume capture, without the park move.
    void keepResumePlace();
    bool checkPortLost(QSerialPort &port);
    void fail(const QString &text, linkpolicy::LinkBreak cause = linkpolicy::LinkBreak::PortLost);
    void haltProgram();
    // The return of a resume, cut short by a break of the link: the print is paused again with its capture.
    void cutReturnShort();
    // The printer's simulation as it will be once the lines queued now have gone out.
    GCodeParser parserAhead() const;
    // The return's lines not sent yet go: a pause, a stop or a break of the link.
    void withdrawWayBack();
    // Puts the program back to the line the printer did not acknowledge, if that is a program line (a line lost with
    // the port is sent again after a reopen); the line in flight is settled either way.
    void takeBackUnacknowledgedLine();
    bool canSendNow() const;
    // Under the mutex.
    int answersOwed() const;
    bool lineOwed() const;
    void pause(QSerialPort &port);
    bool askAgainAfterSilence(QSerialPort &port);
    // Asks again after a long silence, as the policy says; also for a line kept over a reopen.
    bool checkOwedAnswer(QSerialPort &port);
    // Reads on, for as long as the policy gives, while the answer to the line in flight is owed.
    void readOnForOwedAnswer(QIODevice &port, linkpolicy::LinkBreak cause);

    // Written under the mutex, read by the link thread without it.
    std::atomic<LinkState> linkState{LinkState::Offline};
    std::atomic<int> programLinesConsumed{0};

    // Written by the GUI side through the operations above; the requested port name under the mutex.
    QString requestedPortName;
    std::atomic<int> requestedBaudRate{256000};
    std::atomic<bool> requestedOpen{false};
    std::atomic<bool> reconnectRequested{false};
    std::atomic<int> bypassFlags{0}; // BypassFlag
    std::atomic<float> parkX{0}, parkY{0};
    std::atomic<float> parkFeed{5000};

    std::atomic<RunState> runningState{RunState::Halted};
    std::atomic<bool> trafficSeen{false};
    // Guarded by the mutex: the times, and the moments of the line in flight (milliseconds of clock).
    linkpolicy::LinkTimes linkTimes;
    QElapsedTimer clock;
    qint64 sentAt = 0;      // the line in flight went out
    qint64 lastByteAt = 0;  // the printer's last byte, or the port's opening
    qint64 connectedAt = 0; // the port's opening
    qint64 wordAt = 0;      // the last word of the line in flight: written, asked about, said busy, or the port opened
    qint64 lineAnsweredAt = 0;   // the answer to the line sent last came
    bool askedAboutLine = false; // the link asked about the line in flight: its answer's time tells nothing
    qint64 slowestAnswer = 0;    // linkpolicy::LinkActivity::slowestAnswerMs on this connection
    linkpolicy::LinkBreak lastBreak = linkpolicy::LinkBreak::PortLost; // why the link went to Error
    std::atomic<bool> restartedMidProgram{false};
    std::atomic<bool> silentTooLong{false}; // the printer has not said a word since the link asked again
    std::atomic<bool> askRequested{false};  // askAgainNow, until the link thread's next pass
    QByteArray repeat;
    bool emergencyStopped = false; // LinkSnapshot::emergencyStopped; under the mutex
    int printerRestarts = 0;       // LinkSnapshot::printerRestarts; under the mutex
    ReplyStreams replies;
    QString activePortName;
    int activeBaudRate;
    bool activeOpen;
    QString error;
    bool hangUpSeen = false;
    bool readingOnAfterFault = false; // link thread only
    std::atomic<bool> stopRequested{false};
    std::atomic<int> connections{0};
    // Last: started once every member above exists, and stopped before any of them goes.
    std::unique_ptr<QThread> thread;
    // Simulates the printer from every line sent, and follows what is known of its place; under the mutex.
    GCodeParser parser;
    // The line that lost each axis (by AxisBit's bit number) the parser counts unknown now.
    QByteArray lostBy[4];
    // The line that last moved the coordinates of each of X, Y and Z by an amount unknown (GCodeFrame::origin).
    QByteArray frameSetBy[3];

    QByteArray program;
    int cursor = 0;
    // The start notice of the program's run went out (queued): a start from the program's first line sends none
    // again until the program is rewound.
    bool startAnnounced = false;
    // The axes (AxisBit) the lines sent have homed since the printer last started, as far as the link knows.
    uint8_t homed = 0;
    // The print paused while the head could not move: no park, and no way back.
    bool pausedUnhomed = false;

    struct ResumeCapture
    {
        bool valid = false;
        ResumePlace place;
        // The return moves wait to go out (LineOrigin::WayBack) or are owed their answers.
        bool returning = false;
    };
    ResumeCapture capture;
};
