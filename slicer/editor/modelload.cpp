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
        // The file is named unless the reason does so already ("\"m.stl\" is a FIFO, ...").
        const QString reason = exceptionText();
        load.refusal = reason.contains(path) ? reason : named + reason;
        return nullptr;
    }
    // The unit guess is the object's scale, which the Scale panel's Reset takes back.
    const QString guess = importScaleWarning(added->localBox);
    for (const QString &warning : warnings)
        load.warnings += (load.warnings.isEmpty() ? "" : "\n") + named + warning +
                         (warning == guess ? " (Reset in the Scale panel gives it back its own size)" : "");
    return added;
}
