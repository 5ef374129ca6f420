// The object list of the Select panel: its rows and the objects' selection follow each other, under real
// clicks into the list.
#include "tests/editor/editorfixture.h"

#include <QApplication>
#include <QListView>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace test_objectlist {

using namespace editortest;

class ObjectListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        w = openActiveWindow();
        w->setEditMode(EmSelect);
        for (const char *name : {"a.stl", "b.stl", "c.stl"})
            w->addObj(writeBoxModel(name));
        w->tick(0.015f);
    }
    void TearDown() override { w.reset(); }

    QListView *list() const { return w->ui->objListView; }
    QStringList rows() const
    {
        QStringList names;
        for (int i = 0; i < list()->model()->rowCount(); ++i)
            names << list()->model()->index(i, 0).data().toString();
        return names;
    }
    QVector<int> selectedRows() const
    {
        QVector<int> r;
        for (int i = 0; i < list()->model()->rowCount(); ++i)
            if (list()->selectionModel()->isSelected(list()->model()->index(i, 0)))
                r << i;
        return r;
    }
    QVector<int> selectedObjects() const
    {
        QVector<int> r;
        for (int i = 0; i < w->project.objects.size(); ++i)
            if (w->project.objects[i].selected)
                r << i;
        return r;
    }
    void click(int row, Qt::KeyboardModifiers m = Qt::NoModifier) const
    {
        const QPoint at = list()->visualRect(list()->model()->index(row, 0)).center();
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(t, at, Qt::LeftButton, t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, m);
            QApplication::sendEvent(list()->viewport(), &e);
        }
    }
    std::unique_ptr<FrmMain> w;
};

TEST_F(ObjectListTest, SelectionBothWaysWithinOneTick)
{
    EXPECT_EQ(rows(), QStringList({"a", "b", "c"}));
    EXPECT_EQ(selectedRows(), QVector<int>({2})); // the last one added

    // Selected in the view: the rows follow at the next tick.
    w->project.selectNone();
    w->project.objects[0].selected = true;
    w->tick(0.015f);
    EXPECT_EQ(selectedRows(), QVector<int>({0}));

    // Clicked rows: the objects follow at once.
    click(1);
    EXPECT_EQ(selectedObjects(), QVector<int>({1}));
    click(2, Qt::ControlModifier);
    EXPECT_EQ(selectedObjects(), QVector<int>({1, 2}));
    click(0, Qt::ShiftModifier);
    EXPECT_EQ(selectedObjects(), QVector<int>({0, 1, 2}));
    click(1, Qt::ControlModifier);
    EXPECT_EQ(selectedObjects(), QVector<int>({0, 2}));
    w->tick(0.015f); // the list's own change does not come back as a rebuild
    EXPECT_EQ(selectedRows(), QVector<int>({0, 2}));

    // Renamed: rebuilt with the selection kept.
    w->project.objects[1].name = "bracket";
    w->project.updateNames();
    w->tick(0.015f);
    EXPECT_EQ(rows(), QStringList({"a", "bracket", "c"}));
    EXPECT_EQ(selectedRows(), QVector<int>({0, 2}));
}

TEST_F(ObjectListTest, AnObjectWithoutARowYetIsDeselectedByAClick)
{
    w->addObj(writeBoxModel("d.stl")); // selected, no row before the next tick
    click(0);
    EXPECT_EQ(selectedObjects(), QVector<int>({0}));
    w->tick(0.015f);
    EXPECT_EQ(rows(), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(selectedRows(), QVector<int>({0}));
}

TEST_F(ObjectListTest, Removing)
{
    const int steps = w->fileOps.undoList.size();
    w->project.selectAll();
    w->project.objects[1].selected = false;
    w->removeObj();
    ASSERT_EQ(w->fileOps.undoList.size(), steps + 1);
    EXPECT_EQ(w->fileOps.undoList.last().description, "remove");
    w->tick(0.015f);
    EXPECT_EQ(rows(), QStringList({"b"}));

    w->project.clear();
    w->tick(0.015f);
    EXPECT_TRUE(rows().isEmpty());
    w->removeObj();
    EXPECT_EQ(w->fileOps.undoList.size(), steps + 1);
}

// Poses are carried by display name, without regard to case, onto the first object of that name.
TEST_F(ObjectListTest, UndoCarriesPosesByNameWithoutCase)
{
    Obj &b = w->project.objects[1];
    b.transform = b.transform * M44f::translation(40, 0, 0);
    w->fileOps.chg("Move");
    const M44f moved = b.transform;
    w->project.objects[1].name = "B";
    w->project.updateNames();
    w->undo();
    EXPECT_EQ(w->project.objects[1].display, moved);
    EXPECT_NE(w->project.objects[1].transform, moved);
}

} // namespace test_objectlist
