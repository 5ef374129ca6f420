#pragma once
// The 3D view unshown at 400 x 300 with a plain host and a project of generated boxes and columns, driven by Qt
// mouse, wheel and leave events through its own mouse state.
#include "slicer/model/fileops.h"
#include "slicer/model/projectfileop.h"
#include "slicer/render/glstate.h"
#include "slicer/view/glviewer.h"
#include "slicer/view/plainhost.h"
#include "tests/model/meshtestsupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

namespace mousetest {

const int viewW = 400, viewH = 300;

struct Viewer
{
    Viewer()
    {
        view.frmMain = &host;
        view.project = &project;
        view.resize(viewW, viewH);
    }

    // A closed box as a new last object, its transform in place.
    Obj &addBox(const Box3f &b, bool selected = false)
    {
        project.objects.append(Obj(&project.cache));
        Obj &o = project.objects.last();
        Faces mesh = meshtest::cube(b);
        o.mesh = project.cache.add(mesh);
        o.meshChanged();
        o.transform = o.display = o.dragStart = M44f::identity();
        o.selected = selected;
        return o;
    }

    // The camera at eye looking at target, with center there too.
    void aim(const V3f &eye, const V3f &target)
    {
        const V3f dir = normalize(target - eye);
        const V3f left = normalize(cross(V3f(0, 1, 0), dir));
        Camera &c = view.camera;
        c.frame = M44f::identity();
        c.frame.setAxis(0, left);
        c.frame.setAxis(1, cross(dir, left));
        c.frame.setAxis(2, dir);
        c.frame.e[12] = eye.x, c.frame.e[13] = eye.y, c.frame.e[14] = eye.z;
        c.shownFrame = c.frame;
        c.center = target;
    }

    // The pixel that shows world point p under the current camera.
    QPoint pixelOf(const V3f &p)
    {
        view.camera.apply(viewW, viewH, 1000, false);
        const V3f ndc = (glState.v * glState.p).project(p);
        const int x = int(std::lround((ndc.x + 1) / 2 * viewW));
        const int y = int(std::lround((ndc.y + 1) / 2 * viewH));
        return QPoint(x, viewH - 1 - y);
    }

    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods)
    {
        QMouseEvent e(type, at, view.mapToGlobal(at), button, buttons, mods);
        QApplication::sendEvent(&view, &e);
    }
    void move(QPoint at, Qt::MouseButtons buttons = Qt::NoButton, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        mouse(QEvent::MouseMove, at, Qt::NoButton, buttons, mods);
    }
    // To from, then press, one move by (dx, dy) and release of button.
    void drag(Qt::MouseButton button, QPoint from, int dx, int dy, Qt::KeyboardModifiers mods)
    {
        move(from, Qt::NoButton, mods);
        mouse(QEvent::MouseButtonPress, from, button, button, mods);
        move(from + QPoint(dx, dy), button, mods);
        mouse(QEvent::MouseButtonRelease, from + QPoint(dx, dy), button, Qt::NoButton, mods);
    }
    void wheel(QPoint at, int delta)
    {
        QWheelEvent e(QPointF(at), QPointF(view.mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &e);
    }

    PlainViewHost host;
    Project project;
    GlViewer view;
};

// The viewer with every project change going through a real FileOps, for the tools that make undo steps.
struct EditViewer : Viewer
{
    EditViewer()
    {
        QObject::connect(&ops, &FileOps::fileOp, [this](FileOpEnum op) { projectFileOp(project, op, ops.buffer); });
        ops.reportError = [this](const QString &text) { errors.append(text); };
        view.fileOps = &ops;
    }
    // The history starts at the project as it is now.
    void startHistory() { ops.snapshot = ops.getData(false); }

    void press(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, mods);
    }
    void release(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, mods);
    }
    Qt::CursorShape cursor() const { return view.cursor().shape(); }
    QString lastUndo() const { return ops.undoList.isEmpty() ? QString() : ops.undoList.last().description; }

    FileOps ops{"Project", ".stp"};
    QStringList errors;
};

inline V3f eyeOf(const GlViewer &v)
{
    return v.camera.frame.position();
}

} // namespace mousetest
