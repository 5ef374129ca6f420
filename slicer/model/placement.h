#pragma once
// Where a model added to the scene goes: beside the others, as the arrangement puts it, but wholly inside the
// build volume whenever there is room for it there. A model placed past an edge cannot be sliced until the user
// finds it a place by hand.
#include "slicer/model/workarea.h"

class Project;

// Places the last object of the project. The arrangement's place when the object lies there inside the volume
// clear of the others; else the free place inside the volume nearest the bed centre, 10 mm from the others where
// the room allows and touching them where it does not; else, when no place inside is free, the arrangement's
// place again, and false.
bool placeLastInVolume(Project &project, const WorkArea &area);
