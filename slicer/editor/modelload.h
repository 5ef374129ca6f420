#pragma once
// Model files brought into the project by the window (Add, open, drag and drop) and what the user is told about
// them, in stratel-slice's words: the path, then the reader's sentence. A file that gives no model is refused and
// adds nothing; what the reader passed over in a file it read is said once the model is in.
#include <QString>

class Obj;
class Project;
class QWidget;

struct ModelLoad
{
    QString refusal;  // why the file gives no model, naming it; empty when it was added
    QString warnings; // one line per warning of the files added, empty when there is none
};

// Project::addObject of the file; nullptr, with load.refusal set and the project as it was, when the file is
// refused. Warnings are appended to load.warnings.
Obj *addModel(Project &project, const QString &path, bool select, ModelLoad &load);

// "Export": the selected objects, or all when none is selected, into a model file the user chooses (its type by its
// suffix), the dialog's caption naming what goes and proposing a name (the object's, else the project's). Nothing
// to export and a failed write are said.
void exportModels(Project &project, const QString &projectFile, QWidget *dialogParent);
