/*
 * Qt's message handler is a plain function with no object attached, so the messages go to one
 * static list, guarded by one mutex and shared by all instances. Nested captures must therefore
 * end in reverse order, and an inner one empties what the outer had gathered.
 */
#pragma once
// Collects the messages of the Qt debug log while alive (from any thread) and restores the previous handler after.
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture
{
public:
    LogCapture()
    {
        // Cleared before installing, so that no message caught by this capture is lost.
        clear();
        previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&mutex());
        return captured();
    }
    int count(const QString &line) const { return lines().count(line); }
    void clear()
    {
        QMutexLocker lock(&mutex());
        captured().clear();
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        QMutexLocker lock(&mutex());
        captured().append(message);
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList &captured()
    {
        static QStringList list;
        return list;
    }

    QtMessageHandler previous;
};
