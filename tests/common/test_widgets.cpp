#include "common/platform/window.h"
#include "common/widgets.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

QStringList itemsOf(const QComboBox &combo)
{
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    return items;
}

} // namespace

TEST(Widgets, SyncComboItems)
{
    const struct
    {
        QStringList before;
        QString current;
        QStringList list;
        QStringList after;
        QString currentAfter;
    } cases[] = {
        {{"a", "b", "c"}, "b", {"a", "b", "c"}, {"a", "b", "c"}, "b"},
        {{"a", "b", "c"}, "b", {"b", "d"}, {"b", "d"}, "b"},
        // Kept items keep their order; the old current text is gone, so the current item stays.
        {{"a", "b", "c"}, "a", {"c", "x", "b"}, {"b", "x", "c"}, "b"},
        {{"a", "b"}, "b", {}, {}, ""},
        {{}, "", {"p1", "p2"}, {"p1", "p2"}, "p1"}, // the first entry of an empty box becomes current
        {{"B"}, "B", {"b", "B"}, {"b", "B"}, "B"},  // case matters
        {{"x", "y"}, "y", {"new", "x", "y"}, {"new", "x", "y"}, "y"},
    };
    for (const auto &c : cases) {
        QComboBox combo;
        combo.addItems(c.before);
        combo.setCurrentText(c.current);
        syncComboItems(&combo, c.list);
        EXPECT_EQ(itemsOf(combo), c.after) << c.list.join('|').toStdString();
        EXPECT_EQ(combo.currentText(), c.currentAfter) << c.list.join('|').toStdString();
    }
}

TEST(Widgets, ApplyDarkStyle)
{
    const QPalette oldPalette = QApplication::palette();
    const QString oldSheet = qApp->styleSheet();
    QApplication::setStyle(QStyleFactory::create("Windows")); // Fusion may already be the default

    applyDarkStyle(qApp);
    EXPECT_TRUE(qApp->styleSheet().startsWith("QToolTip { color: #ffffff; background-color: #2a82da;"));
    const QPalette p = QApplication::palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(p.color(group, QPalette::Window), QColor(53, 53, 53));
        EXPECT_EQ(p.color(group, QPalette::AlternateBase), QColor(53, 53, 53));
        EXPECT_EQ(p.color(group, QPalette::Base), QColor(25, 25, 25));
        EXPECT_EQ(p.color(group, QPalette::Text), QColor(Qt::white));
        EXPECT_EQ(p.color(group, QPalette::BrightText), QColor(Qt::red));
        EXPECT_EQ(p.color(group, QPalette::Highlight), QColor(42, 130, 218));
        EXPECT_EQ(p.color(group, QPalette::HighlightedText), QColor(Qt::black));
    }
    // The style sheet wraps the style; without it the application's own style shows.
    qApp->setStyleSheet(oldSheet);
    EXPECT_STREQ(QApplication::style()->metaObject()->className(), "QFusionStyle");

    QApplication::setPalette(oldPalette);
}

TEST(Widgets, MessageBoxShowsTextAndReturns)
{
    QString seen;
    testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { seen = text; });
    messageBox("Nothing to export.");
    EXPECT_EQ(seen, "Nothing to export.");
}

TEST(Widgets, BringWindowToFrontRestoresMinimised)
{
    bringWindowToFront(nullptr);
    QWidget w;
    w.showMinimized();
    ASSERT_TRUE(w.isMinimized());
    bringWindowToFront(&w);
    EXPECT_FALSE(w.isMinimized());
    EXPECT_FALSE(w.isMaximized());
    EXPECT_TRUE(w.isVisible());

    w.showMaximized();
    w.showMinimized();
    bringWindowToFront(&w);
    EXPECT_FALSE(w.isMinimized());
    EXPECT_TRUE(w.isMaximized());
}
