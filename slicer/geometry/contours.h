#pragma once
// Contour detection: the level-128 iso-lines of a grey-level layer image traced into closed outlines with
// sub-pixel precision. Only the 16x16 tiles that hold an edge (tile class 128) are scanned; they are grouped
// into connected components, which the OpenMP threads trace in parallel. A mark plane remembers which 2x2
// pixel cells an outline has crossed, so that every outline is traced once.
//
// Outlines keep the inside on their left with y up: outer boundaries have a positive signedArea2, holes a
// negative one. Pixels outside the plane count as outside.
#include "slicer/geometry/plane.h"
#include "slicer/geometry/polyline.h"

#include <QList>
#include <QVector>
#include <cstdint>

// Marks of the cells whose top-left pixel lies just outside the plane: the row above it and the column left
// of it, which outlines of regions touching the first row or column pass through. One byte per cell, so that
// threads tracing different components never write the same byte.
class ContourBorderMarks
{
public:
    ContourBorderMarks() = default;
    ContourBorderMarks(int width, int height);

    // The mark of cell (x, y), where x == -1 or y == -1 and the cell lies within the plane's border ring;
    // null for any other cell.
    uint8_t *cell(int x, int y);

private:
    int width = 0;
    int height = 0;
    QVector<uint8_t> top;  // cells (x, -1), x = -1 .. width - 1, at index x + 1
    QVector<uint8_t> left; // cells (-1, y), y = 0 .. height - 1
};

// out := the outlines of more than 3 points of src's level-128 iso-line, each with segType set and simplified
// with the tolerance (square pixels, as PolyLine::addPoint). src's width and height are multiples of 16 and
// tiles holds one class per 16x16 tile of src (0 outside, 255 inside, 128 mixed); it is not changed. mark
// is resized to src and left holding the traced cells. The order of out does not depend on the thread count.
void contourDetect3(QList<PolyLine> &out, const Plane8 &src, const Plane8 &tiles, Plane1 &mark, int segType,
                    float tolerance);

// Groups the mixed tiles into 8-connected components. The mixed tiles are relabelled 1..127 (127 followed by
// 1) and the full ones become 0; entry k holds the tiles labelled k + 1, each as (row << 16) + column, so
// with more than 127 components an entry holds several.
QVector<QVector<int>> tileComponents(Plane8 &tiles);

// Labels the component of mixed tiles that holds tile (x, y) and appends its tiles to entry label - 1,
// row span by row span in scan-line fill order.
void floodFillTiles(QVector<QVector<int>> &comps, Plane8 &tiles, int x, int y, int label);

// One outline through the crossing edge (x, y, horizontal): between pixels (x, y) and (x + 1, y) when
// horizontal, (x, y) and (x, y + 1) otherwise. Empty when the edge carries no crossing or its cells are
// traced already. mark has src's size. border holds the marks of the cells outside the plane and must
// outlive a series of traces on one mark plane; null keeps them for this call only.
PolyLine traceContour(const Plane8 &src, Plane1 &mark, int x, int y, bool horizontal, float tolerance,
                      ContourBorderMarks *border = nullptr);
