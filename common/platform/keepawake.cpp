/*
 * Asks the session's screen saver service over D-Bus not to step in, and takes the request back
 * when a single-shot timer runs out or the object goes. The cookie from the service links the two
 * calls and also tells whether a request is held.
 */
#include "common/platform/keepawake.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QTimer>

namespace {

const char *const service = "org.freedesktop.ScreenSaver";

class ScreenSaverInhibit : public KeepAwake
{
public:
    ScreenSaverInhibit()
    {
        release.setSingleShot(true);
        release.setInterval(10000);
        QObject::connect(&release, &QTimer::timeout, [this] { uninhibit(); });
    }
    ~ScreenSaverInhibit() override { uninhibit(); }

    void keepSystemAwake() override
    {
        // Each call restarts the full 10 s: calls at 0 s and 8 s release at 18 s. While a cookie
        // is held no second Inhibit is sent, as only one cookie could be given back. After a
        // failed attempt the cookie stays 0, so the next call tries again.
        release.start();
        if (cookie != 0)
            return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service).value())
            return;
        QDBusInterface screenSaver(service, "/org/freedesktop/ScreenSaver", service, bus);
        const QDBusReply<uint> reply =
            screenSaver.call("Inhibit", QCoreApplication::applicationName(), QStringLiteral("Printing"));
        if (reply.isValid())
            cookie = reply.value();
    }

private:
    void uninhibit()
    {
        if (cookie == 0)
            return;
        QDBusInterface screenSaver(service, "/org/freedesktop/ScreenSaver", service, QDBusConnection::sessionBus());
        screenSaver.call("UnInhibit", cookie);
        cookie = 0;
    }

    QTimer release;
    uint cookie = 0; // 0 while nothing is inhibited
};

} // namespace

std::unique_ptr<KeepAwake> makeKeepAwake()
{
    return std::make_unique<ScreenSaverInhibit>();
}
