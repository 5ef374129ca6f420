/*
 * Turns dragged URLs into a payload string, loads its models as the selection, and moves that
 * selection as one group.
 */
#include "slicer/editor/dragdrop.h"

#include "common/files.h"
#include "slicer/editor/filetypes.h"
#include "slicer/model/project.h"

#include <QStringList>

QString dragPayload(const QList<QUrl> &urls)
{
    QStringList files;
    for (const QUrl &url : urls) {
        const QString local = url.toLocalFile();
        if (!local.isEmpty() && fileExists(local))
            files << local;
    }
    return dropPayload(files);
}

ModelLoad addDropPreview(Project &project, const QString &payload)
{
    project.selectNone();
    ModelLoad load;
    for (const QString &path : payload.split('|')) {
        Obj *added = addModel(project, path, false, load);
        if (!added) {
            // The selection was emptied first, so it holds just the models added before the
            // failure.
            project.deleteSelected();
            return load;
        }
        added->selected = true;
    }
    project.arrangeSelected();
    return load;
}

void placeSelectionAt(Project &project, const V3f &g, bool snap)
{
    const Box3f box = project.boundingBox(1);
    const V3f c = (box.min + box.max) * 0.5f;
    for (Obj *o : project.selectedObjects()) {
        const V3f t = o->transform.position();
        // Offsets from the common centre are kept: centre 10, object at 12 and ground point 50
        // give 52.
        o->moveBottomTo(V3f(g.x + t.x - c.x, g.y, g.z + t.z - c.z));
        if (snap)
            o->display = o->transform;
    }
}
