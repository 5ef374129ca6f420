#include "slicer/model/projectfileop.h"

#include "slicer/model/project.h"

FollowResult projectFileOp(Project &project, FileOpEnum op, QByteArray &buffer)
{
    FollowResult followed;
    switch (op) {
    case LoadDocument:
        if (!buffer.isEmpty()) {
            // A new file brings its own meshes, so the cache is emptied first; the file is read once on the
            // side so that a damaged one is refused before the open document is touched.
            Project trial;
            trial.loadFromStr(buffer, false);
        }
        project.clear();
        project.cache.clear();
        if (!buffer.isEmpty())
            project.loadFromStr(buffer, false);
        break;
    case RestoreSnapshot:
        // Snapshots refer to cached meshes by hash: the cache lives as long as the history. The reader checks
        // everything before it replaces objects and supports.
        if (buffer.isEmpty())
            project.clear();
        else
            project.loadFromStr(buffer, true);
        break;
    case SaveDocument:
    case TakeSnapshot:
        followed = followSupports(project);
        buffer = project.saveToStr(op == TakeSnapshot);
        break;
    }
    return followed;
}
