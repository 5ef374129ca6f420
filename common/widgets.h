#pragma once
// Widget helpers that both programs share.
#include <QString>
#include <QStringList>
#include <functional>

class QApplication;
class QComboBox;
class QObject;
class QWidget;

// Style "Fusion" with the dark palette (greyed when disabled) and tool-tip style sheet of both programs.
void applyDarkStyle(QApplication *app);
// A plain modal box (no parent, icon or title) with the default button; returns when closed. A detail, such as
// the reason for what the text reports, stands below the text.
void messageBox(const QString &text, const QString &detail = QString());
// The box once the event being handled has ended, as long as context lives: the box runs an event loop of its own,
// which must not run inside a tick, a slice's end or a drop.
void messageBoxLater(QObject *context, const QString &text);
// Boxes asked for from now on (messageBox, the exception box) wait until the window given to showHeldBoxesWhenDrawn
// has drawn itself once: a program holds the boxes about its start (a file named at start that it cannot read,
// say) so that they stand over its window, not over nothing or an empty frame. For the program's main thread.
void holdBoxes();
void showHeldBoxesWhenDrawn(QWidget *window);
// Keeps the box for later and returns true while boxes are held; false otherwise.
bool heldBox(const std::function<void()> &show);

// Makes the combo box carry the listed texts: unlisted items go, missing ones are inserted at their list
// position, and the current text is set back to what it was.
void syncComboItems(QComboBox *combo, const QStringList &items);
