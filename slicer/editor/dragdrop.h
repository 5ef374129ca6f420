#pragma once
// Files dragged onto the main window: what a drag carries, and the models it brings into the project as a
// preview that follows the pointer until the drop makes them one undo step or the drag leaves.
#include "slicer/editor/modelload.h"
#include "slicer/geometry/vecmath.h"

#include <QList>
#include <QString>
#include <QUrl>

class Project;

// What a drag of these URLs carries (dropPayload): its local files that exist, in drag order; other URLs and
// missing files are left out.
QString dragPayload(const QList<QUrl> &urls);

// The models of a payload added to the project as its only selection and arranged beside the other objects.
// A model that cannot be read brings none: its refusal is returned and nothing is left selected.
ModelLoad addDropPreview(Project &project, const QString &payload);

// The selection moved so that its box stands centred on the ground point; with snap it is shown there at once,
// else it glides there.
void placeSelectionAt(Project &project, const V3f &ground, bool snap);
