#pragma once
// An X server of a test's own: Xvfb on a display number drawn at random from 100 to 2899 (a number one test frees
// is not soon taken by another's server), with the window manager that TEST_WM names managing it when that is set,
// as ./test.sh starts the shared one. No other test's input reaches a window on it.
#include <QList>
#include <QProcess>
#include <QString>

namespace testsupport {

class XServerProcess
{
public:
    // Starts the server (numberFile receives its display number) and the window manager, and returns once the
    // server takes connections and the manager manages. Both end with the object, and with the process that
    // started them should that die first (a test that aborts leaves no server behind).
    explicit XServerProcess(const QString &numberFile);
    ~XServerProcess() { end(); }
    XServerProcess(const XServerProcess &) = delete;
    XServerProcess &operator=(const XServerProcess &) = delete;

    // The server goes, and with it every connection to it, the window manager's too.
    void end();
    // The ids of the server and the window manager while they run.
    QList<qint64> processIds() const;
    // Whether the process holds a connection to this server (asked of the kernel: one of its sockets has one of the
    // server's at the other end). Other clients, the window manager's passing ones among them, do not count.
    bool connected(qint64 clientId) const;

    QString name; // ":N"; empty when the server did not come up, and why says why
    QString why;
    QProcess server;
    QProcess manager; // runs only where TEST_WM names a window manager
};

} // namespace testsupport
