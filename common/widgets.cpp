#include "common/widgets.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QMessageBox>
#include <QPalette>
#include <QStyleFactory>

void applyDarkStyle(QApplication *app)
{
    app->setStyle(QStyleFactory::create("Fusion"));
    const QColor dark(53, 53, 53);
    const QColor highlight(42, 130, 218);
    QPalette palette;
    palette.setColor(QPalette::Window, dark);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(25, 25, 25));
    palette.setColor(QPalette::AlternateBase, dark);
    palette.setColor(QPalette::ToolTipBase, Qt::white);
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, dark);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, highlight);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::black);
    // What cannot be used is greyed, as in the light style: grey texts, inert fields and selections.
    const QColor grey(127, 127, 127);
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        palette.setColor(QPalette::Disabled, role, grey);
    palette.setColor(QPalette::Disabled, QPalette::Base, dark);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
    app->setPalette(palette);
    app->setStyleSheet("QToolTip { color: #ffffff; background-color: #2a82da; border: 1px solid white; }");
}

void messageBox(const QString &text, const QString &detail)
{
    QMessageBox box;
    box.setText(text);
    box.setInformativeText(detail);
    box.exec();
}

void syncComboItems(QComboBox *combo, const QStringList &items)
{
    const QString current = combo->currentText();
    for (int i = combo->count() - 1; i >= 0; --i) {
        if (!items.contains(combo->itemText(i)))
            combo->removeItem(i);
    }
    for (int i = 0; i < items.size(); ++i) {
        if (combo->findText(items[i], Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            combo->insertItem(i, items[i]);
    }
    combo->setCurrentText(current);
}
