#include "common/ending.h"

#include "common/terminationsignals.h"

#include <QGuiApplication>
#include <QSessionManager>

#include <cstdlib>

namespace {

struct SessionManagerRequest final : LogoutRequest
{
    explicit SessionManagerRequest(QSessionManager &manager) : manager(manager) {}
    bool allowsInteraction() override { return manager.allowsInteraction(); }
    void cancel() override { manager.cancel(); }
    QSessionManager &manager;
};

} // namespace

bool Ending::ask(EndCause cause, qint64 nowMs)
{
    if (asked && cause <= endCause)
        return false;
    // A display lost during the session's ending keeps the session's bound: the session counts from its asking.
    if (cause != EndCause::Window && !isBounded())
        boundFromMs = nowMs;
    asked = true;
    endCause = cause;
    return true;
}

bool Ending::isOverdue(qint64 nowMs, qint64 boundMs) const
{
    return isBounded() && nowMs - boundFromMs >= boundMs;
}

ProgramEnding::ProgramEnding(QObject *parent) : QObject(parent), terminations(new TerminationSignals(this))
{
    connect(terminations, &TerminationSignals::received, this, [this] {
        if (host)
            host->endForSession();
    });
    // The window system would end the program with exit(1), whose destructors of statics then run beside threads
    // and windows that can no longer be drawn: the program does what it must without the display and ends at once.
    connect(
        terminations, &TerminationSignals::displayLost, this,
        [this] {
            if (host)
                host->endWithoutDisplay();
            std::_Exit(1);
        },
        Qt::DirectConnection);
    // Qt's own answer to the session manager would close the windows, asking their questions also where the
    // session allows none.
    QGuiApplication::setFallbackSessionManagementEnabled(false);
    connect(
        qApp, &QGuiApplication::commitDataRequest, this,
        [this](QSessionManager &manager) {
            SessionManagerRequest request(manager);
            logoutRequested(request);
        },
        Qt::DirectConnection);
}

ProgramEnding::~ProgramEnding() = default;

void ProgramEnding::setHost(EndingHost *endingHost)
{
    host = endingHost;
}

void ProgramEnding::logoutRequested(LogoutRequest &request)
{
    if (!host)
        return;
    const bool mayAsk = request.allowsInteraction();
    if (!host->endAtLogout(mayAsk) && mayAsk)
        request.cancel();
}
