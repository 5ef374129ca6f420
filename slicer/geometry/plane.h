#pragma once
// Raster planes of a layer: Plane1 holds one bit per pixel (a region mask), Plane8 one byte per pixel
// (coverage, grey levels, tile classes). Pixel (x, y) has index y * width + x; rows follow each other
// directly, bits least significant first. data is 16-aligned and the storage behind it reaches size rounded
// up to 32 plus the alignment, because the kernels work in 32-byte steps; bytes past size are scratch.
//
// The layer planes of the slicer have widths and heights that are multiples of 32 and an empty margin;
// most operations rely on that. Misuse is thrown as a C string naming the operation.
#include "slicer/geometry/bitop.h"
#include "slicer/geometry/vecmath.h"

#include <QByteArray>
#include <QtContainerFwd>
#include <cassert>
#include <cstdint>

class QImage;
class Plane8;

class Plane1
{
public:
    int size = 0;   // bytes of pixel data: alignUp(ceil(width * height / 8), 16)
    int width = 0;  // pixels per row
    int height = 0; // rows
    QByteArray storage;
    uint8_t *data = nullptr; // first 16-aligned byte of storage; null while the plane is empty

    Plane1() = default;
    Plane1(int width, int height); // contents undefined
    Plane1(const Plane1 &src);
    Plane1(Plane1 &&src) noexcept;
    Plane1 &operator=(const Plane1 &src); // deep copy
    Plane1 &operator=(Plane1 &&src) noexcept;

    // New dimensions, contents undefined. The memory is kept when the dimensions do not change.
    void resize(V2i size);

    int bit(int i) const
    {
        assert(i >= 0 && i < width * height);
        return (data[i >> 3] >> (i & 7)) & 1;
    }

    // a := f(a, b, c) over the pixel bytes, op one of the BitOp codes. For CopyB and BAndC, a first takes b's
    // dimensions; all planes given must have equal dimensions. Throws before touching a; the label "Bitwise"
    // times it unless noPerf is set.
    static void bitwiseOp(int op, Plane1 *a, const Plane1 *b, const Plane1 *c = nullptr, bool noPerf = false);

    // Bit = (pixel >= threshold) xor invert, in parallel bands of 16 rows; the height must be a multiple of 16.
    void fromPlane8(const Plane8 &src, int threshold, bool invert);

    // The bits as an 8-bit indexed image (0 black, 1 white), for inspection and for tracing via Plane8::fromImage.
    QImage toImage() const;

    // One step of morphology into dst ('a'/'o': erode/dilate over the 4-neighbourhood, 'A'/'O': over the
    // 8-neighbourhood); the first and last rows are copied unchanged. An erosion joins the rows end to end, so
    // that an outside region set along the left and right columns stays set there; a dilation takes the
    // pixels beyond those columns as clear. The width must be a multiple of 32.
    void offset1(Plane1 &dst, char op) const;
    // n steps, odd steps with opOdd, even steps with opEven (0: opOdd throughout); n <= 0 copies.
    void offsetN(Plane1 &dst, int n, char opOdd, char opEven) const;
    // d > 0 grows by d pixels, d < 0 shrinks by -d, alternating 8- and 4-neighbourhood (an octagon).
    void offset(Plane1 &dst, int d) const;

    // Grows the plane by 32 pixels on every side; the margin bytes are the fill byte (0 empty, 255 full).
    void inflate64(int fill);

    // out := one byte per 16x16 tile: 0 empty, 255 full, 128 mixed.
    void tileClasses(Plane8 &out) const;

private:
    bool edgeColumnsClear() const;
};

class Plane8
{
public:
    int size = 0;   // bytes of pixel data: alignUp(width * height, 16)
    int width = 0;  // pixels per row
    int height = 0; // rows
    QByteArray storage;
    uint8_t *data = nullptr; // first 16-aligned byte of storage; null while the plane is empty

    Plane8() = default;
    Plane8(const Plane8 &src);
    Plane8(Plane8 &&src) noexcept;
    Plane8 &operator=(const Plane8 &src); // deep copy
    Plane8 &operator=(Plane8 &&src) noexcept;

    // New dimensions, contents undefined. The memory is kept when the dimensions do not change.
    void resize(V2i size);

    // Deep copy of src; with transpose, pixel (x, y) of the result is src(y, x).
    void copyFrom(const Plane8 &src, bool transpose);
    Plane8 transposed() const;

    // 255 for a set bit, 0 for a clear one.
    void fromPlane1(const Plane1 &src);
    // Grey (11 R + 16 G + 5 B) >> 5 of every pixel.
    void fromImage(const QImage &img);

    // Pixels equal to value whose left or right neighbour differs (rows), then whose upper or lower neighbour
    // differs on the result of the row pass (cols), become 128. Beyond the left and top borders counts as 0;
    // beyond the right and bottom borders does not count.
    void edgeReduce(int value, bool rows, bool cols);

    // ---- Scan conversion of closed outlines (scanconvert.cpp)
    // box is mapped onto the plane, which keeps its size; every rounded segment end must lie inside it, else
    // a C string is thrown before anything is written. A segment crosses the grid rows after its upper end
    // down to its lower end. scratch is storage only: resized and cleared here.

    // One sample per pixel: the signed crossing count (down -1, up +1) at or left of each pixel, modulo 256.
    // The width must be a multiple of 16, the height of 4.
    void fromSegs(const QVector<Seg2f> &segs, Box2f box);
    // 4x4 samples per pixel, even-odd rule: 16 per inside sample (at most 240), or 255 for a pixel in a group
    // of four without crossings that lies wholly inside. The width must be a multiple of 4. True when some
    // row did not close; with stopOnError a thread leaves the rest of its rows untouched after such a row.
    bool fromSegs2(const QVector<Seg2f> &segs, Box2f box, Plane1 &scratch, bool stopOnError);
    // 4x4 samples per pixel, nonzero or positive winding rule (a downward edge raises the winding to its
    // right): min(16 per inside sample, 255). Result and stopOnError as fromSegs2.
    bool fromSegs3(const QVector<Seg2f> &segs, Box2f box, Plane1 &scratch, bool nonzero, bool stopOnError);
};
