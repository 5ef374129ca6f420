#include "common/platform/window.h"
#include "common/widgets.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>

namespace test_widgets {

QStringList itemsOf(const QComboBox &combo)
{
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    return items;
}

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
        EXPECT_EQ(p.color(group, QPalette::BrightText), QColor(Qt::red));
    }
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_EQ(p.color(group, QPalette::Base), QColor(25, 25, 25));
        EXPECT_EQ(p.color(group, QPalette::Text), QColor(Qt::white));
        EXPECT_EQ(p.color(group, QPalette::Highlight), QColor(42, 130, 218));
        EXPECT_EQ(p.color(group, QPalette::HighlightedText), QColor(Qt::black));
    }
    // The style sheet wraps the style; without it the application's own style shows.
    qApp->setStyleSheet(oldSheet);
    EXPECT_STREQ(QApplication::style()->metaObject()->className(), "QFusionStyle");

    QApplication::setPalette(oldPalette);
}

// The lightest pixel of a picture: a caption's text is the lightest thing on a dark button.
int lightest(const QImage &image)
{
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            most = std::max(most, qGray(image.pixel(x, y)));
    }
    return most;
}

// In the dark style a control that cannot be used looks it: a disabled button's caption and a disabled field's
// text are grey, as the light style shows them, not the white of their usable twins.
TEST(Widgets, DarkStyleGreysWhatIsDisabled)
{
    const QPalette oldPalette = QApplication::palette();
    const QString oldSheet = qApp->styleSheet();
    applyDarkStyle(qApp);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QWidget *enabled[] = {new QPushButton("Load"), new QCheckBox("Circular platform"), new QLineEdit("0.25")};
    QWidget *disabled[] = {new QPushButton("Load"), new QCheckBox("Circular platform"), new QLineEdit("0.25")};
    for (QWidget *w : enabled)
        layout->addWidget(w);
    for (QWidget *w : disabled) {
        layout->addWidget(w);
        w->setEnabled(false);
    }
    window.show();
    QApplication::processEvents();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(enabled[i]->metaObject()->className());
        const QImage on = enabled[i]->grab().toImage();
        const QImage off = disabled[i]->grab().toImage();
        EXPECT_GE(lightest(on), 230);
        EXPECT_LE(lightest(off), 160);
    }
    qApp->setStyleSheet(oldSheet);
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

} // namespace test_widgets
