#include "common/qmyapp.h"

#include "common/exceptiontext.h"
#include "common/layoutreport.h"

#include <QDebug>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

QMyApp::QMyApp(int &argc, char **argv) : QApplication(argc, argv)
{
    layoutreport::startIfAsked();
}

bool QMyApp::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleException(exceptionText());
    }
    return false;
}

namespace {

// The user reads the reason alone; the log line above keeps the "EXCEPTION" mark for whoever reads the log.
void showExceptionBox(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QString(), text);
    box.exec();
}

} // namespace

void handleException(const QString &text)
{
    qDebug().noquote() << "### EXCEPTION: " + text;
    QCoreApplication *app = QCoreApplication::instance();
    // Widgets live on the GUI thread only; a box built on a worker thread would bring the program down.
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [text] { showExceptionBox(text); }, Qt::QueuedConnection);
        return;
    }
    showExceptionBox(text);
}
