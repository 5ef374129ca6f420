#pragma once
// The elements the scene passes are put together from: sky dome, floor grid, build platform with its outline,
// decals and walls, the shade under the plate, the bed of the depth pass, G-code layers, print head, markers.
// Scene coordinates in millimetres, y up, the plate in y = 0 and the volume centred on the origin in x and z.
// The static meshes (sky, grid, platform with outline and walls, shade, depth bed) are uploaded once to the
// current GL context and kept there, rebuilt when the box, the shape or a size changes; the rest is built anew
// in throw-away lists. All draw with the current render state; without a current GL context nothing is drawn.
// The geometry builders need no GL.
#include "slicer/model/faces.h"
#include "slicer/model/workarea.h"

#include <QVector>

class GCodeModel;

// ---- Geometry

// The bed surface at box.min.y: two triangles, or the ellipse inscribed in the box as a fan of 64, all facing up.
Faces platformMesh(const Box3f &box, bool circular);

// The outline of the build volume as one mesh of tubes of radius 0.25: the box's twelve edges, or two
// elliptic rings (bottom and top) and four posts on the ellipse at 45 degrees.
Faces platformOutline(const Box3f &box, bool circular);

// Side i (0..3) of the volume's walls between box.min.y and box.max.y, facing into the volume: a rectangle, or a
// quarter of the ellipse from 45 + 90 i degrees in 16 segments.
Faces wallMesh(const Box3f &box, bool circular, int side);

// The floor square [-size, size]^2 half a millimetre below the plate, facing up and down.
Faces gridMesh(float size);

// How opaque the floor grid is drawn under the view matrix: dim when looked at flat-on from above and fading to
// nothing as the eye comes within 20 mm of the grid's plane.
float gridOpacity(const M44f &view);

// The sky dome as one triangle strip of 32 rings of 132 vertices joined by degenerate triangles.
struct SkyStrip
{
    QVector<float> positions; // x, y, z per vertex
    QVector<float> uvs;       // u, v per vertex

    int vertexCount() const { return positions.size() / 3; }
};
SkyStrip skyDomeStrip(float radius);

// Whether drawing through the work area's machine matrix mirrors the geometry, so the winding must swap.
bool machineMirrors(const WorkArea &workArea);

// The print head's colour of the day: copper and gold tones, the same all day.
quint32 printHeadColor();

// ---- Drawing

// The bed with whatever state the caller set (the depth pass: opaque white), so that it gives a depth.
void drawBedForDepth(const Box3f &box, bool circular);
// Opaque, without depth test or writes, behind everything drawn afterwards; textured by GLState::envTexture.
void drawSkyDome(int radius);
void drawGrid(float size, quint32 color);
// Outline, textured bed, logo decal and the faint walls with their logos on the two sides at the x ends.
void drawPlatform(const Box3f &box, quint32 color, bool circular);
// The platform without its walls: outline, textured bed and logo decal.
void drawPlate(const Box3f &box, quint32 color, bool circular);
// The platform's faint walls, seen only from inside the volume, with the logo on the two at the x ends.
void drawPlatformWalls(const Box3f &box, bool circular);
// Tints at 30 % what lies behind the plate, seen from below.
void drawPlatformShade(Box3f box, quint32 color, bool circular);

// Draws layers firstLayer..lastLayer in the printer's frame with the section cut `clip`. With a line cursor
// (firstLine <= line) the layers below lastLayer are dark grey and lastLayer shows only its moves up to the
// line. count, when given, gets the vertices drawn. True when layers were left stale for a later frame.
bool drawGCode(GCodeModel &model, int firstLayer, int lastLayer, int firstLine, int line, const WorkArea &workArea,
               const Box3f &clip, bool showTravel, bool noBudget, int *count);

// The head with its nozzle tip 0.2 mm above position; loads headMesh on first use.
void drawPrintHead(const V3f &position, float alpha);
// A glowing cube of edge size around point.
void drawMarker(const V3f &point, quint32 color, float size);

// Culling, blending and the depth test off, depth writes on.
void resetSceneState();

// Drops the kept lists; called with their context current, their buffers are deleted at once. The renderer
// calls it before its context goes.
void releaseSceneLists();
