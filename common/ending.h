#pragma once
// How a program ends, the same for both programs: what asked for it (the user at the window, the session, a display
// that went away), how long it may take from that moment, and what the program does for each.
//
// The session (a logout, a shutdown, "kill", Ctrl+C) ends a program 90 s after asking it to. An ending it asked
// for is done within sessionEndMs of its asking, also when it comes while an ending the user asked for still
// waits: the later request brings its bound with it.
#include <QObject>
#include <QtGlobal>

class TerminationSignals;

// What asked the program to end; a later cause asks more than an earlier one in this list.
enum class EndCause {
    Window,      // the user closed the window and answered its questions
    Session,     // nobody is asked: SIGTERM, SIGHUP, SIGINT, or a session manager that allows no question
    DisplayLost, // as Session, with no window system left to say anything in
};

// What an ending the session asked for may take from its asking: the session allows 90 s, and the program still
// writes its settings after.
constexpr qint64 sessionEndMs = 80000;

// The ending asked for so far.
class Ending
{
public:
    // Records a request at nowMs (any steady clock). The first request, and one that asks more than the one before,
    // change the ending; the session's bound runs from the first request that brought it. Returns whether it
    // changed.
    bool ask(EndCause cause, qint64 nowMs);
    bool isAsked() const { return asked; }
    EndCause cause() const { return endCause; }
    // Whether the ending has the session's bound: nobody could be asked to wait longer.
    bool isBounded() const { return asked && endCause != EndCause::Window; }
    // Whether the bound (sessionEndMs, or less where a test shortens it) has passed at nowMs; never for the window.
    bool isOverdue(qint64 nowMs, qint64 boundMs = sessionEndMs) const;

private:
    bool asked = false;
    EndCause endCause = EndCause::Window;
    qint64 boundFromMs = 0; // when the session's bound started
};

// What a program does when it is asked to end; the program's window implements it. ProgramEnding calls it on the
// thread that made the ending.
class EndingHost
{
public:
    // The session asks the program to end: it ends as closing the window does, asking nothing, within
    // sessionEndMs. Comes again at each further signal, also while an ending the window asked for waits.
    virtual void endForSession() = 0;
    // At a logout the session manager asks the program to keep its state; mayAsk: it lets the program ask the
    // user (a question answered Cancel returns false, which cancels the logout).
    virtual bool endAtLogout(bool mayAsk) = 0;
    // The display has gone: the program ends with status 1 once this returns. Runs inside a window system call: it
    // must neither touch a window nor run the event loop.
    virtual void endWithoutDisplay() = 0;

protected:
    ~EndingHost() = default;
};

// The session manager's request at logout, as the program answers it.
class LogoutRequest
{
public:
    // Whether the program may ask the user; asking the manager is itself a request for the user's attention.
    virtual bool allowsInteraction() = 0;
    virtual void cancel() = 0;

protected:
    ~LogoutRequest() = default;
};

// Turns what asks a program to end into calls of its EndingHost: the termination signals, the session manager's
// request at logout, a display that went away. Made after the application object, before the window: a display
// that goes while the window is made ends the program with status 1 and nothing to keep. One per process.
class ProgramEnding : public QObject
{
    Q_OBJECT
public:
    explicit ProgramEnding(QObject *parent = nullptr);
    ~ProgramEnding() override;

    // From now on the requests go to host, which outlives this object or is reset to null first.
    void setHost(EndingHost *host);
    // The session manager asks the program to keep its state at a logout: the host does, asking the user only
    // where the request allows; a refusal then cancels the logout.
    void logoutRequested(LogoutRequest &request);

private:
    TerminationSignals *terminations = nullptr;
    EndingHost *host = nullptr;
};
