#pragma once
// The main window's keyboard: one filter on the application sees every key press, leaves the keys a focused
// control needs to that control, and hands the rest as key texts to the window, which runs the commands of the
// key table's rows that match. There are no menu accelerators or shortcut objects besides.
#include "slicer/editor/commands.h"

#include <QObject>
#include <QString>
#include <vector>

class FrmMain;
class QKeyEvent;

struct KeyRow
{
    const char *key; // Qt's portable text of the key with its modifiers
    Command command; // runs while the edit mode is on one of the command's pages
};

// The key table in the order its rows run.
const std::vector<KeyRow> &keyRows();
// The key of the command's first row, or empty when no key runs it.
QString keyOf(Command command);
// The event's modifiers and key in Qt's portable text: "Ctrl+Shift+L", "Num++", "Num+1", "Esc".
QString keyText(const QKeyEvent &event);
// Whether a focused control of that class (its meta-object's name) keeps the key for itself: spin boxes keep
// what edits a number, the other controls what moves or presses them.
bool controlKeepsKey(const char *className, const QString &keyText);

class KeyFilter : public QObject
{
public:
    // Installed on the application by the window, its parent.
    explicit KeyFilter(FrmMain *frmMain);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FrmMain *frmMain;
};
