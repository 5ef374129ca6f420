#pragma once
// The project's side of FileOps: the document owner's answer to each fileOp request (the view's repaint is
// left to the caller).
#include "slicer/model/fileops.h"
#include "slicer/model/supportfollow.h"

class Project;

// LoadDocument clears the project and its mesh cache and reads the file form from the buffer (an empty buffer
// leaves a new, empty project); RestoreSnapshot reads the undo form against the meshes already cached;
// SaveDocument and TakeSnapshot fill the buffer with the file or the undo form. Bytes that the project reader
// refuses are thrown and leave the project, cache included, as it was. A change is recorded, and a project saved,
// with its support columns where their objects have taken them (followSupports): what they did is returned, for the
// caller to say what was removed.
FollowResult projectFileOp(Project &project, FileOpEnum op, QByteArray &buffer);
