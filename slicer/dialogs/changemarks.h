#pragma once
// The expert form's marks of change: a parameter widget that differs from the reference record shows its text in
// the accent colour #CCFF00, and so does the title of its tab; the derived size boxes follow their count boxes.
#include <QHash>
#include <QSet>
#include <QString>

class QDoubleSpinBox;
class QSpinBox;
class QTabWidget;
class QWidget;

class ChangeMarks
{
public:
    // Starts a comparison pass: no tab holds a changed widget yet.
    void beginPass();
    // One widget's result: its tab counts as changed when it differs, and its style sheet is set when its state
    // is another than the one it was last given.
    void setChangedStyle(QWidget *w, bool equal);
    // Ends the pass: every tab title accent or white by whether its page holds a widget that differs.
    void colourTabs(QTabWidget *tabs) const;

private:
    // Records the tab page that holds w: its nearest ancestor that is a plain QWidget named "tab...".
    void markTab(QWidget *w);

    enum class Style { Unchanged, Changed };
    // Kept per form, so that it never holds widgets of a form that is gone.
    QHash<QWidget *, Style> changedStyleCache;
    QSet<QString> changedTabs; // object names of the pages
};

// Keeps size = count x unit. While the unit or the size box has the focus the user edits them and the count
// follows (the smallest count whose size covers the size box); otherwise a count that no longer gives the size
// sets the size. The size box takes the count box's style, so both show a change alike.
void syncCountAndSize(QDoubleSpinBox *unit, QSpinBox *count, QDoubleSpinBox *size);
