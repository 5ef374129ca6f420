#pragma once
// Texts that do not fit their widgets: what a person would see cut on a form.
#include <QPalette>
#include <QString>
#include <QStringList>

class QWidget;

namespace testsupport {

// Every label, button, check box, radio button, group box title, tab title and combo box item shown in the
// widget (the widget itself included, each page of its tab widgets in turn) whose text needs more width than its
// widget gives it. Each cut text reads "object name: text (needs N px, has M)". Widgets hidden on the form
// and labels that wrap their words are left out.
QStringList cutTexts(QWidget *form);

// The style, palette and style sheet the programs give themselves at start, for as long as it lives.
class ProgramLook
{
public:
    ProgramLook();
    ~ProgramLook();

private:
    const QString style;
    const QPalette palette;
};

} // namespace testsupport
