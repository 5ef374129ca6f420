#pragma once
// Widget helpers that both programs share.
#include <QString>
#include <QStringList>

class QApplication;
class QComboBox;

// Style "Fusion" with the dark palette (greyed when disabled) and tool-tip style sheet of both programs.
void applyDarkStyle(QApplication *app);
// A plain modal box (no parent, icon or title) with the default button; returns when closed. A detail, such as
// the reason for what the text reports, stands below the text.
void messageBox(const QString &text, const QString &detail = QString());
// Makes the combo box carry the listed texts: unlisted items go, missing ones are inserted at their list
// position, and the current text is set back to what it was.
void syncComboItems(QComboBox *combo, const QStringList &items);
