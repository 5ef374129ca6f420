#include "tests/support/xserver.h"

#include "common/files.h"
#include "tests/common/waituntil.h"
#include "tests/support/programprocess.h"

#include <QFile>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <xcb/xcb.h>

namespace testsupport {

namespace {

// A process that gets SIGTERM when the process that started it ends, however that ends: setpriv sets it up and
// then becomes the program, under the same id.
void startTiedToThisProcess(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start("setpriv", QStringList{"--pdeathsig", "TERM", program} + arguments);
}

// Whether a window manager manages the display: it names its check window on the root window once it has taken
// the root's redirect, which a second manager is refused.
bool managed(const QString &display)
{
    xcb_connection_t *x = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    bool found = false;
    if (!xcb_connection_has_error(x)) {
        const char atomName[] = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, uint16_t(std::strlen(atomName)), atomName), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
            xcb_get_property_reply_t *check =
                xcb_get_property_reply(x, xcb_get_property(x, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            found = check && xcb_get_property_value_length(check) > 0;
            std::free(check);
        }
        std::free(atom);
    }
    xcb_disconnect(x);
    return found;
}

} // namespace

XServerProcess::XServerProcess(const QString &numberFile)
{
    // Not the number of an earlier server. -noreset: a server that resets when its last client leaves drops a
    // client connecting meanwhile.
    QFile::remove(numberFile);
    startTiedToThisProcess(
        server, "sh",
        {"-c", "exec Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>\"$0\"", numberFile});
    const qint64 serverId = server.processId();
    // A loaded machine can take seconds to start a server; one that stops working without a number has failed.
    if (!waitWhileAdvancing([&] { return readFile(numberFile).endsWith('\n'); }, [=] { return cpuTicks(serverId); },
                            15000, 60000, 10)) {
        why = server.state() == QProcess::Running ? "Xvfb names no display" : "Xvfb did not start";
        end();
        return;
    }
    const QString display = ":" + QString::fromLatin1(readFile(numberFile).trimmed());
    const QString wm = qEnvironmentVariable("TEST_WM");
    if (!wm.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        manager.setProcessEnvironment(env);
        startTiedToThisProcess(manager, wm, {});
        const qint64 managerId = manager.processId();
        if (!waitWhileAdvancing([&] { return managed(display); }, [=] { return cpuTicks(managerId); }, 15000, 60000,
                                10)) {
            why = "the window manager " + wm + " does not manage " + display;
            end();
            return;
        }
    }
    name = display;
}

void XServerProcess::end()
{
    // The id of a process that has gone is 0, which would name the test's whole process group.
    for (QProcess *process : {&server, &manager}) {
        if (process->state() == QProcess::NotRunning || process->processId() <= 0)
            continue;
        ::kill(pid_t(process->processId()), SIGTERM);
        process->waitForFinished();
    }
}

QList<qint64> XServerProcess::processIds() const
{
    QList<qint64> ids;
    for (const QProcess *process : {&server, &manager})
        if (process->state() != QProcess::NotRunning && process->processId() > 0)
            ids.append(process->processId());
    return ids;
}

} // namespace testsupport
