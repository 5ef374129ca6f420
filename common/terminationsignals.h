#pragma once
// What a logout, a shutdown, "kill" and Ctrl+C send a program: SIGTERM, SIGHUP and SIGINT. While a watcher
// lives, their handler only writes the signal's number into a socket pair; a notifier on the other end turns it
// into the signal received on the thread that made the watcher, where the program may do all that it does when
// it closes. A logout may also take the display away first: the watcher tells of that too, while the program is
// still whole, also when the window system's code faults on the broken connection before Qt notices it (a fault
// with the display still there stays a crash). Made after the application object, which connects to the
// display. One watcher per process.
#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    // The signals get back what they did before.
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);
    // The connection to the X server broke (a logout ended it, the server died): emitted once, on the watcher's
    // thread, just before the window system ends the program. The receiver runs inside a window system call: it
    // must neither touch a window nor run the event loop.
    void displayLost();

private:
    void readPending();
    static void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &text);

    QSocketNotifier *notifier = nullptr;
};
