/*
 * Carries one file drag through its events: enter classifies the payload and stores it in
 * pendingDrop, and move, leave and drop act on that stored string instead of reading the event's
 * data again. Dragged models are already in the project while the drag hovers, as the selected
 * objects, so leaving deletes the selection and dropping records it through FileOps. A project or
 * G-code path waits in pendingDrop until the drop opens it.
 */
#include "slicer/editor/windowdrop.h"

#include "common/qmyapp.h"
#include "common/widgets.h"
#include "slicer/editor/dragdrop.h"
#include "slicer/editor/filetypes.h"
#include "slicer/model/fileops.h"
#include "slicer/model/project.h"
#include "slicer/view/glviewer.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>

WindowDrop::WindowDrop(const WindowDropParts &parts) : parts(parts) {}

void WindowDrop::enter(QDragEnterEvent *event)
{
    // Cleared before the refusals: a model payload left from an earlier drag would let a later
    // leave delete whatever is selected then.
    pendingDrop.clear();
    if (QApplication::activeModalWidget() || parts.isBusy())
        return;
    const QString payload = dragPayload(event->mimeData()->urls());
    if (payload.isEmpty())
        return;
    pendingDrop = payload;
    if (isProjectFile(payload) || isGCodeFile(payload)) {
        event->acceptProposedAction();
        return;
    }
    // The models come in at once as a preview that follows the mouse; the drop makes them one undo step.
    const ModelLoad load = addDropPreview(parts.project, payload);
    const QString error = load.refusal;
    pendingDropWarnings = load.warnings;
    if (!error.isEmpty()) {
        pendingDrop.clear();
        parts.viewer->update();
        // Reported once the drag is over, not while the pointer is held by it.
        QMetaObject::invokeMethod(
            parts.window, [error] { handleException(error); }, Qt::QueuedConnection);
        return;
    }
    follow(event->pos(), true);
    parts.showModels();
    parts.viewer->repaint();
    event->acceptProposedAction();
}

void WindowDrop::move(QDragMoveEvent *event)
{
    if (!isModelFile(pendingDrop))
        return;
    follow(event->pos(), false);
    parts.viewer->repaint();
}

void WindowDrop::leave()
{
    if (!isModelFile(pendingDrop))
        return;
    parts.project.deleteSelected();
    parts.viewer->repaint();
}

void WindowDrop::drop(QDropEvent *event)
{
    parts.window->activateWindow();
    parts.viewer->setFocus();
    if (isGCodeFile(pendingDrop)) {
        parts.loadGCode(pendingDrop);
    } else if (isProjectFile(pendingDrop)) {
        if (parts.fileOps.open(pendingDrop, true))
            parts.showProject();
    } else if (isModelFile(pendingDrop)) {
        const QVector<Obj *> added = parts.project.selectedObjects();
        // The step is named after the first object alone: a drop that adds cube and cone is
        // recorded as "add(cube)".
        if (!added.isEmpty())
            parts.fileOps.chg("add(" + added.first()->name + ")");
        if (!pendingDropWarnings.isEmpty())
            QMetaObject::invokeMethod(
                parts.window, [warnings = pendingDropWarnings] { messageBox(warnings); }, Qt::QueuedConnection);
    }
    event->acceptProposedAction();
}

void WindowDrop::follow(const QPoint &pos, bool snap)
{
    GlViewer *viewer = parts.viewer;
    const QPoint at = viewer->mapFrom(parts.window, pos);
    // A drag delivers drag events instead of mouse moves, so the viewer's mouse is set by hand, in
    // the viewer's own coordinates.
    viewer->mouse.setState(0, 0, at.x(), at.y(), 0);
    placeSelectionAt(parts.project, viewer->groundHit, snap);
}
