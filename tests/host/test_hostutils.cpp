// The host's widget helpers on the offscreen screen.
#include "host/hostutils.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <gtest/gtest.h>

namespace test_hostutils {

// Tries three widget helpers on real widgets, each test building its own on the stack. A popup is
// fitted to an anchor and its geometry compared with worked positions, a widget is looked up by
// object name among the top-level ones, and a pressed tool button is let go through the event
// queue.
TEST(FitPopupBelow, StaysOnTheScreen)
{
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize popupSize(200, 100), anchorSize(60, 20);
    const QPoint inWindow(10, 10); // the anchor's place in its window
    // The bottom right row, worked: the anchor ends 10 above the bottom, too little for a popup
    // 100 high, so the popup goes above it, at bottom - 30 - 100. Sideways the right edges meet:
    // right - 70 + 60 - 200 = right - 210.
    const struct
    {
        const char *name;
        QPoint anchor; // global top-left
        QPoint popup;
    } cases[] = {
        {"room below", avail.topLeft() + QPoint(100, 100), avail.topLeft() + QPoint(100, 120)},
        {"at the bottom", QPoint(avail.left() + 100, avail.bottom() - 30),
         QPoint(avail.left() + 100, avail.bottom() - 130)},
        {"at the right edge", QPoint(avail.right() - 70, avail.top() + 100),
         QPoint(avail.right() - 70 - 140, avail.top() + 120)},
        {"bottom right", QPoint(avail.right() - 70, avail.bottom() - 30),
         QPoint(avail.right() - 70 - 140, avail.bottom() - 130)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.setGeometry(QRect(c.anchor - inWindow, QSize(400, 300)));
        QPushButton anchor(&window);
        anchor.setGeometry(QRect(inWindow, anchorSize));
        window.show();
        // The window may be placed elsewhere than asked, and the expected popup positions hold
        // only for an anchor exactly at c.anchor.
        ASSERT_EQ(anchor.mapToGlobal(QPoint(0, 0)), c.anchor);
        QWidget popup;
        popup.resize(popupSize);
        fitPopupBelow(&popup, &anchor);
        EXPECT_EQ(popup.geometry(), QRect(c.popup, popupSize));
    }
}

TEST(FindTopLevelWidget, ExactName)
{
    QWidget thermo;
    thermo.setObjectName("FrmThermo");
    QWidget child(&thermo);
    child.setObjectName("FrmTweak");
    EXPECT_EQ(findTopLevelWidget("FrmThermo"), &thermo);
    EXPECT_EQ(findTopLevelWidget("frmthermo"), nullptr);
    EXPECT_EQ(findTopLevelWidget("FrmTweak"), nullptr); // not top-level
}

TEST(PostLeftButtonRelease, ReleasesAPressedToolButton)
{
    QToolButton button;
    button.resize(40, 20);
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QToolButton::clicked, [&] { ++clicks; });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &press);
    ASSERT_TRUE(button.isDown());

    postLeftButtonRelease(&button);
    // The release waits in the event queue until processEvents delivers it; the click comes with
    // it, so it is counted only afterwards.
    EXPECT_TRUE(button.isDown()); // posted, not sent
    QCoreApplication::processEvents();
    EXPECT_FALSE(button.isDown());
    EXPECT_EQ(clicks, 1);
}

} // namespace test_hostutils
