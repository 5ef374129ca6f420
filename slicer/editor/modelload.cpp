#include "slicer/editor/modelload.h"

#include "common/exceptiontext.h"
#include "slicer/model/project.h"

#include <QStringList>

Obj *addModel(Project &project, const QString &path, bool select, ModelLoad &load)
{
    const QString named = "\"" + path + "\": ";
    QStringList warnings;
    Obj *added = nullptr;
    try {
        added = project.addObject(path, select, warnings);
    } catch (...) {
        load.refusal = named + exceptionText();
        return nullptr;
    }
    for (const QString &warning : warnings)
        load.warnings += (load.warnings.isEmpty() ? "" : "\n") + named + warning;
    return added;
}
