#pragma once
// What a logout, a shutdown, "kill" and Ctrl+C send a program: SIGTERM, SIGHUP and SIGINT. While a watcher
// lives, their handler only writes the signal's number into a socket pair; a notifier on the other end turns it
// into the signal received on the thread that made the watcher, where the program may do all that it does when
// it closes. One watcher per process.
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

private:
    void readPending();

    QSocketNotifier *notifier = nullptr;
};
