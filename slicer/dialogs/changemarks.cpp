#include "slicer/dialogs/changemarks.h"

#include <QColor>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <cmath>

namespace {

const QColor accent(0xCC, 0xFF, 0x00);
const QColor plain(0xFF, 0xFF, 0xFF);

} // namespace

void ChangeMarks::beginPass()
{
    changedTabs.clear();
}

void ChangeMarks::setChangedStyle(QWidget *w, bool equal)
{
    if (!equal)
        markTab(w);
    const Style style = equal ? Style::Unchanged : Style::Changed;
    const auto cached = changedStyleCache.constFind(w);
    if (cached != changedStyleCache.constEnd() && *cached == style)
        return;
    changedStyleCache.insert(w, style);
    if (equal)
        w->setStyleSheet(QString());
    else if (qstrcmp(w->metaObject()->className(), "QGroupBox") == 0)
        w->setStyleSheet("QGroupBox { color:#CCFF00; }"); // the title only, not the boxes inside
    else
        w->setStyleSheet("color:#CCFF00;");
}

void ChangeMarks::colourTabs(QTabWidget *tabs) const
{
    QTabBar *bar = tabs->tabBar();
    for (int i = 0; i < tabs->count(); ++i) {
        const QColor colour = changedTabs.contains(tabs->widget(i)->objectName()) ? accent : plain;
        // Setting the colour repaints the bar: only when it changes.
        if (bar->tabTextColor(i) != colour)
            bar->setTabTextColor(i, colour);
    }
}

void ChangeMarks::markTab(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (QLatin1String(p->metaObject()->className()).compare(QLatin1String("QWidget"), Qt::CaseInsensitive) == 0 &&
            p->objectName().startsWith("tab")) {
            changedTabs.insert(p->objectName());
            return;
        }
    }
}

void syncCountAndSize(QDoubleSpinBox *unit, QSpinBox *count, QDoubleSpinBox *size)
{
    // A size that is an exact multiple of the unit divides to a hair above the count in binary
    // (1.05 / 0.35 = 3.0000000000000004), which must not make it one more.
    const int n = int(std::ceil(size->value() / unit->value() - 1e-9));
    if (unit->hasFocus() || size->hasFocus())
        count->setValue(n);
    else if (n != count->value())
        size->setValue(unit->value() * count->value());
    // Re-setting an equal style sheet would re-polish the box at every change of the record.
    if (size->styleSheet() != count->styleSheet())
        size->setStyleSheet(count->styleSheet());
}
