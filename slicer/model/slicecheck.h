#pragma once
// The refusals every slice makes, in the window and in the command-line tool alike: objects that reach beyond
// the build volume, programs whose extruded paths do (a skirt, brim or raft around objects near the edge, a raft
// that lifts a tall object past the top), programs with nothing of the objects to extrude and programs whose first
// layer has nothing of them. A refusal is thrown as a QString of one or more lines: first what passes which side,
// then the verdict.
#include "common/gcodesim.h"
#include "slicer/model/layerheights.h"
#include "slicer/model/slicer.h"
#include "slicer/model/slicerparams.h"
#include "slicer/model/workarea.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class Project;

// A size as the user reads it, width (X) by depth by height, to the hundredth: "250 x 200 x 200 mm".
QString sizeText(float width, float depth, float height);
// Whether the box lies within the build volume as the checks below see it (a hair past an edge counts as on it).
bool liesInVolume(const Box3f &box, const WorkArea &area);
// Throws when an object as placed, or a support column, reaches beyond the build volume; names each one (an
// object without a name by its place in the list) and by how much.
void checkObjectsInVolume(Project &project, const WorkArea &area);
// Throws when the extruding moves of a path type reach beyond the build volume; travel may leave it by design.
void checkPrintedVolume(const QByteArray &gcode, const WorkArea &area);
// Throws when the program extrudes no path of the objects or their supports (a skirt, brim or raft alone is no
// print); input names what was sliced.
void checkExtrudes(const QByteArray &gcode, const QString &input);

// An extruding move in the scene's plan (x, z; mm), with the height that the program prints it at.
struct PlanMove
{
    Seg2f path;
    float z;
};

// The extruding moves of one layer of the program: those of the objects, and apart those of the support columns;
// the skirt, brim and raft are left out.
struct PrintedLayer
{
    int index = -1;
    float top = 0; // the height its paths print at
    V3f start;     // where its first path begins, in the printer's coordinates
    QVector<PlanMove> moves;
    QVector<Seg2f> supports;
};

// What a program prints, as the checks of what stands read it: the layers that hold paths of the objects or the
// support columns, lowest first, each known by the height the program prints it at (what the user's own start and
// end code extrude lies at no layer's height, or before the slicer names a path's type, and is no part of them). The
// program is read once, as far as the checks ask for its layers, and what is read is kept for the next check.
class PrintedProgram
{
public:
    // params and area: those the program was sliced with.
    PrintedProgram(const QByteArray &gcode, const SlicerParams &params, const WorkArea &area);

    // Layer n of them, read on to it; null past the last.
    const PrintedLayer *layer(size_t n);
    // Whether a raft lies under the print: known once the first layer has been read, as the raft comes before it.
    bool raft() const { return sawRaft; }
    // A point of the plan, at the height z the program prints it at, in the printer's coordinates.
    V3f onPrinter(const V2f &plan, float z) const;

private:
    // Reads the program on to the end of one more layer; false at its end.
    bool readLayer();

    QByteArray gcode;
    const char *cursor;
    GCodeParser parser;
    M44f toScene, toMachine;
    LayerHeights heights;
    float zAdjust, lift;
    std::vector<PrintedLayer> layers;
    PrintedLayer next; // the layer being read, begun by its first move
    bool sawRaft = false;
};

// Throws when an object would be left out of the print, no layer holding a path of it, or would be printed in
// mid-air: one whose first layer that holds a path lies above the first layer of the print and that stands
// neither on the paths of another object just below it nor on a support column that reaches the plate or such an
// object. Each body of an object's mesh (meshParts), open or closed, is judged so, against the other bodies and
// objects alike; what lies within a body's outline is counted by the winding, as the slicer fills it. To
// stand on paths, enough of the object's own lowest paths must lie on them and over the material of the object that
// prints them: a path touching the object at its side carries nothing, however long the contact. A column stands on
// the plate where the program prints a path of its foot on the first layer; a column's end reaches what lies just
// beyond it along the column, or what it is sunk into; an end that passes beside an object's side reaches nothing.
// Names each such object (by names[i] where given, else by its name in the list), or each body of it that floats
// above the rest as "a part of" it, and the height of that layer; the plate is called the raft where a raft lies
// under the print. A body given twice, once wound inward, prints nothing and is named too.
void checkObjectsStand(Project &project, PrintedProgram &program, const SlicerParams &params, const QStringList &names);
// Throws while support columns stand and a place above the first layer where a part of an object begins
// (Project::lowPointsOverNothing) lays its first lines on nothing: on the first layer over it that prints a path of
// the objects near it, no path joined to those lies within a line's width (lineRule's reach) of a path of the layer
// just under them, a column's side or a part. A column under the place whose sides run beside those lines, or whose
// last paths lie a layer or more under them, holds up nothing of them. Names the object (as checkObjectsStand does)
// and where, in the printer's coordinates.
void checkLowPointsCarried(Project &project, PrintedProgram &program, const SlicerParams &params, const WorkArea &area,
                           const QStringList &names);
// Throws when the first layer extrudes no path of the objects or their supports, so that the print would start in
// mid-air at a higher layer (a skirt, brim or raft below it carries nothing); names that layer's height.
void checkFirstLayer(PrintedProgram &program, const QString &input);

// sliceProject between the checks; a failure of the vector offsets to close the outlines is explained in a line of
// its own before the slicer's message. The slicer reads params and area throughout the run, while progress may let
// events (and so edits) through: it gets copies of its own. objectNames: what the user calls each object, by its
// place in the list, where that is not its name there (a file that a command line gave).
QByteArray sliceChecked(Project &project, SlicerParams params, WorkArea area, const SliceProgress &progress,
                        const QString &input, const QStringList &objectNames = {});
