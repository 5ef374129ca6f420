#pragma once
// The application object of both programs: whatever an event handler throws is reported and the event loop goes on.
#include <QApplication>
#include <QString>

class QMyApp : public QApplication
{
public:
    QMyApp(int &argc, char **argv);

    // Delivers the event; a thrown C string, QString or anything else is reported and the event counts as not handled.
    bool notify(QObject *receiver, QEvent *event) override;
};

// Logs "### EXCEPTION: " and the text, then shows the text alone in a modal critical box and returns when the user
// closes it. Called from another thread it logs at once and leaves the box to the GUI thread.
void handleException(const QString &text);
