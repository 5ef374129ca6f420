#pragma once
// The Move, Rotate and Scale panels as an editor of the selection. Typed values reach the objects only from
// the tick's sync while one of the twelve boxes has the focus, never from value-changed handlers, so values
// that the program writes (the mouse tools, resets, the size shown) act on nothing. An edit opens when a box
// takes the focus, is committed as one undo step when the focus leaves or on Return, and is cancelled by
// Escape. Each sync applies the panel transform anew to the objects' drag-start transforms. The panels' buttons
// (drop, realign, the resets and the mirrors) act on the selection as one undo step each.
#include "slicer/geometry/vecmath.h"

#include <QList>

#include <functional>

class FileOps;
class GlViewer;
class Obj;
class Project;
class QDoubleSpinBox;
class QEvent;
class QString;
class QWidget;
namespace Ui {
class FrmMain;
}

class TransformPanels
{
public:
    // autoDrop: the window's switch that keeps a rotated or scaled selection standing on the bed.
    TransformPanels(Ui::FrmMain *ui, Project &project, FileOps &fileOps, GlViewer *viewer, const bool &autoDrop);

    // Move X Y Z, rotate X Y Z, percent X Y Z, millimetres X Y Z, in scene axes.
    const QList<QDoubleSpinBox *> transformSpinBoxes;

    // Move and rotate to 0, percent to 100; the millimetre boxes keep the size they show.
    void reset();
    void setMoveValues(const V3f &v);
    void setRotateValues(const V3f &v);
    void setScaleValues(const V3f &v);

    // The edit steps for an event of one of the boxes: focus in opens, focus out and Return commit, Escape
    // cancels. The event itself is left to the box.
    void handleEvent(QDoubleSpinBox *box, const QEvent *event);
    // Once a tick: the sizes shown, the boxes enabled with a selection, and the open edit applied.
    void sync();
    // The objects were replaced or others added: the drag start and box of an open edit belong to objects that
    // may be gone, so the edit ends, and opens anew on the new selection while a box keeps the focus.
    void endEdit();
    bool isTransformBox(const QWidget *w) const;

    // ---- The buttons
    // Each selected object dropped on the bed by itself.
    void dropSelected();
    // Every object arranged anew on the plate, none that lay inside the build volume pushed out of it; what could not
    // be placed inside is said in a box.
    void realign();
    // Rotation (mirroring included) or scale of the selected objects undone, the other kept, each part standing
    // where it stood.
    void resetRotation();
    void resetScale();
    // The selection mirrored about its own centre along scene axis 0, 1 or 2 (throws for another) as one undo
    // step; nothing without a selection.
    void mirror(int axisId);

private:
    // Undo steps of the selected objects' transforms changed by f: an undo step labelled description when f
    // changed any.
    void changeSelected(const QString &description, const std::function<M44f(Obj &)> &f);

    void open();
    void commit(QDoubleSpinBox *box);
    void cancel();
    // The millimetre boxes show the selection's size unless being typed into (the one in `editing`), which
    // sets its percent box instead; the boxes are enabled with a selection.
    void followSelection(const QWidget *editing);
    // With uniform scaling, the box being typed into sets the other axes.
    void copyUniform(const QWidget *editing);
    // The panel transform onto the selection, dropped on the bed with autoDrop unless a vertical move is typed.
    void apply();

    Ui::FrmMain *ui;
    Project &project;
    FileOps &fileOps;
    GlViewer *viewer;
    const bool &autoDrop;
    QDoubleSpinBox *panelEditOwner = nullptr;
    V3f scaleReference; // the size last shown in the millimetre boxes while they had no focus
};
