#pragma once
// Single-instance messaging between the programs of one user: one local server per program, one message per
// connection, sent as lower-case hex text without framing. Server names are per user; pass the program's name.
#include <QByteArray>
#include <QString>

// Where the named server of this user listens: a socket in the user's private runtime folder, else in a private
// folder of our own in the temporary folder. Empty when neither folder is private to the user (said on stderr);
// the programs then run without messages rather than talk through a folder others control.
QString ipc_serverPath(const QString &serverName);
// Starts the program's server under the name unless it already listens; a socket left behind by a crashed instance
// is taken over (a connection to it is refused), a live one is not, even when it is too busy to take a connection
// now. Connections from other users are dropped unread. False, saying why on stderr, without a private folder or
// when the folder cannot hold the socket (it cannot be written, or the socket's path is longer than the system
// allows). Throws the C string "ipc_startServer().listen failed" when another instance listens under the name.
bool ipc_startServer(const QString &serverName);
// ipc_startServer for a program's window: without a socket the reason is said once in a message box as soon as
// the event loop runs, as a desktop user sees no stderr, only that every start opens a window of its own.
void ipc_startServerOrTell(const QString &serverName);
void ipc_stopServer();
// True when the named server, run by this user, took the connection (at once, or within a second when it is busy)
// and the message was written within 500 ms. A server run by another user is sent nothing.
bool ipc_send(const QString &serverName, const QByteArray &message);
// ipc_send for a sender that wants to know what became of its message: once the message is written the sender
// closes its side for writing only and reads the answer (IpcAnswer) until the program closes, for at most
// answerWaitMs. A program that reads the message takes it as from ipc_send.
enum class IpcRequest {
    NotSent,       // nobody listens, or the message could not be written
    Answered,      // the program closed the connection; answer holds what it said, empty when it said nothing
    NoAnswerInTime // the program is too busy to answer in time; answer is empty
};
IpcRequest ipc_request(const QString &serverName, const QByteArray &message, QByteArray *answer, int answerWaitMs);

// The connection of a received message, held open for an answer to a sender that waits for one (ipc_request); a
// sender that has gone gets nothing. Closed, without an answer when none was sent, as it goes.
class IpcAnswer
{
public:
    IpcAnswer() = default;
    explicit IpcAnswer(int descriptor) : descriptor(descriptor) {}
    ~IpcAnswer();
    IpcAnswer(IpcAnswer &&other) noexcept;
    IpcAnswer &operator=(IpcAnswer &&other) noexcept;
    IpcAnswer(const IpcAnswer &) = delete;
    IpcAnswer &operator=(const IpcAnswer &) = delete;
    // Sends the answer, as hex like the messages, and closes; later calls send nothing.
    void send(const QByteArray &answer);

private:
    int descriptor = -1;
};

// Takes the next whole message waiting at the program's server; false when none is (or the server does not listen).
// A message is whole when its sender has closed the connection (or its side of it) and it is hex of whole bytes; a
// sender still open is looked at again on the next call and given up after 5 s. Waits up to 100 ms for each new
// connection. With answer, the message's connection goes to it, else it is closed without an answer.
bool ipc_receive(QByteArray &message, IpcAnswer *answer = nullptr);

// What an instance answers to "open " and a path: nothing once the file is loaded; when it will not open the file,
// ipc_refusedAnswer then the reason; when the file waits for a person's answer in the instance (which printer
// takes it, a question about an earlier file), ipc_waitingAnswer then what it waits for.
constexpr char ipc_refusedAnswer[] = "refused ";
constexpr char ipc_waitingAnswer[] = "waiting ";
// How long a hand-off waits for that answer.
constexpr int ipc_handOffAnswerMs = 3000;

// What a running instance made of a handed file.
struct IpcHandOff
{
    enum class Fate {
        Taken,   // loaded, or taken by an instance that answers nothing (it reports what it makes of the file)
        Refused, // not loaded: text says why
        NotYet   // not loaded yet: text says what it waits for, or that the instance did not answer in time
    };
    Fate fate = Fate::Taken;
    QString text;
};

// A second start of a program: offers "focus" to the instance already running under serverName and, when it
// takes it, sends "open " and the absolute path of the file argument (when there is one). True when another
// instance runs and got the file; the caller then ends, and answer (when given) holds what that instance said.
bool ipc_handOverToRunningInstance(const QString &serverName, const QString &fileArgument,
                                   IpcHandOff *answer = nullptr);
// The start of a program: hands the file argument to the instance that runs (true: the caller ends), else starts
// this instance's server (false), saying so in the window when there is no private folder for it. Of two starts at
// the same moment one becomes the instance and the other hands its file to it. Throws as ipc_startServer. answer
// as for ipc_handOverToRunningInstance.
bool ipc_becomeInstance(const QString &serverName, const QString &fileArgument, IpcHandOff *answer = nullptr);
