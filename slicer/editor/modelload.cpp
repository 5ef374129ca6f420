/*
 * Brings model files into the project and writes models out, with texts for the user about how
 * each went. Import reports through a ModelLoad that can serve several files in turn: warnings
 * pile up in it, a new refusal replaces the last, and a success leaves the refusal as it was.
 * Export collects triangles, asks for a path, writes the file and shows its own messages.
 */
#include "slicer/editor/modelload.h"

#include "common/exceptiontext.h"
#include "common/files.h"
#include "common/widgets.h"
#include "common/widgetstate.h"
#include "slicer/model/fileformats.h"
#include "slicer/model/project.h"

#include <QStringList>

Obj *addModel(Project &project, const QString &path, bool select, ModelLoad &load)
{
    const QString named = "\"" + path + "\": ";
    QStringList warnings;
    Obj *added = nullptr;
    try {
        // When this throws, the warnings gathered so far are dropped and only the refusal is
        // reported.
        added = project.addObject(path, select, warnings);
    } catch (...) {
        // The file is named unless the reason does so already ("\"m.stl\" is a FIFO, ...").
        const QString reason = exceptionText();
        load.refusal = reason.contains(path) ? reason : named + reason;
        return nullptr;
    }
    // The unit guess is the object's scale, which the Scale panel's Reset takes back.
    const QString guess = importScaleWarning(added->localBox);
    // The unit guess is picked out by equal text, so the hint appears only for a warning worded
    // exactly as importScaleWarning words it.
    for (const QString &warning : warnings)
        load.warnings += (load.warnings.isEmpty() ? "" : "\n") + named + warning +
                         (warning == guess ? " (Reset in the Scale panel gives it back its own size)" : "");
    return added;
}

void exportModels(Project &project, const QString &projectFile, QWidget *dialogParent)
{
    const QVector<Obj *> selected = project.selectedObjects();
    const Faces triangles = project.collectTriangles(true, !selected.isEmpty());
    // Tested before the dialog opens, so no file name is asked for in vain.
    if (triangles.faces.isEmpty()) {
        messageBox("Nothing to export.");
        return;
    }
    QString caption = "Export scene";
    QString proposal = changeSuffix(projectFile, QString());
    if (selected.size() == 1) {
        caption = "Export object: " + selected.first()->displayName;
        proposal = selected.first()->displayName;
    } else if (selected.size() > 1) {
        caption = "Export selected objects";
    }
    const QString path = saveFileDialog(dialogParent, caption, proposal, typeFilters(FileKind::Model), "model");
    if (path.isEmpty())
        return;
    QString reason;
    if (!writeFile(path, triangles.exportData(dotSuffix(path)), &reason))
        messageBox(QString("Cannot write \"%1\": %2").arg(path, reason));
}
