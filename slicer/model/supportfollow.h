#pragma once
// A support column belongs to the object it holds up: when that object moves, turns, scales or is mirrored, the
// column goes with it, and one that no longer stands under it is removed. Each column knows its object by uid and
// the transform the object had when the column last stood under it (SupportBar::holds, holdsAt); a change of the
// object's transform since then is what the column follows.
class Project;
class SupportBar;

// Finds the object the column holds up (the one whose surface lies at or just over its upper end) and takes that
// object's transform as the one the column stands under now. A column under no object holds nothing and never moves.
void anchorSupport(Project &project, SupportBar &bar);
// anchorSupport for every column: after the columns and objects were read together (a file, an undo step).
void anchorSupports(Project &project);

struct FollowResult
{
    int moved = 0;    // columns carried along with their object
    int dropped = 0;  // columns that no longer stood under their object, removed
    int orphaned = 0; // columns whose object is gone, removed with it
};
// Carries every column whose object's transform changed since it was anchored: a move shifts it with the object
// (a foot on the plate stays on the plate); a turn, scale or mirror stands it upright again under the point of the
// object it held, down to what lies below, and removes it when that point no longer faces down (the object's
// surface is not over it any more) or nothing of the column would be left. Columns of a removed object go too.
// A column whose foot rested on an object that has since moved, turned or gone, or that its own move took off that
// object, stands again upright down to what lies below it now; a leaning one, or one of which too little would be
// left, is removed (counted among dropped).
FollowResult followSupports(Project &project);
