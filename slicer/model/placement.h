#pragma once
// Where a model added to the scene goes: beside the others, as the arrangement puts it, but wholly inside the
// build volume whenever there is room for it there. A model placed past an edge cannot be sliced until the user
// finds it a place by hand.
#include "slicer/geometry/vecmath.h"
#include "slicer/model/workarea.h"

#include <QString>

class Project;

// Where an added model went.
enum class Placement {
    Inside,          // wholly inside the build volume, clear of the others
    NoRoomBeside,    // it would fit alone, but no place beside the others is free
    LargerThanVolume // it would not fit even alone
};

// Places the last object of the project. The arrangement's place when the object lies there inside the volume
// clear of the others; else the free place inside the volume nearest the bed centre, 10 mm from the others where
// the room allows and touching them where it does not; else, when no place inside is free, the arrangement's
// place again.
Placement placeLastInVolume(Project &project, const WorkArea &area);
// Arranges every object anew (Project::arrangeAll), keeping inside the volume each object that lay inside it: one
// that the arrangement pushes out goes to the nearest free place inside. When some find none, the objects that lay
// inside keep the places they had. The objects that lay outside go inside where there is room, else in a row
// beyond the volume's right side. Returns what the user is told: the objects that kept their places or lie
// outside, by name; empty when every object lies inside.
QString realignInVolume(Project &project, const WorkArea &area);
// What the user is told of an added model, named name and of bounding box box, that the placement left outside the
// volume: with its size and the volume's where it is the larger; empty when it lies inside.
QString placementMessage(Placement placement, const QString &name, const Box3f &box, const WorkArea &area);
