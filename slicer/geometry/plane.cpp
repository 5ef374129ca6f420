#include "slicer/geometry/plane.h"

#include "common/perf.h"
#include "common/utils.h"
#include "slicer/geometry/parallel.h"
#include "slicer/geometry/simdraster.h"

#include <QVector>
#include <cassert>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Room for `bytes` bytes of pixels: the kernels round up to 32-byte steps, and data is aligned to 16 inside.
uint8_t *allocate(QByteArray &storage, int bytes)
{
    if (bytes == 0) {
        storage = QByteArray();
        return nullptr;
    }
    storage = QByteArray(alignUp(bytes, 32) + 16, Qt::Uninitialized);
    return alignPtr16(reinterpret_cast<uint8_t *>(storage.data()));
}

// Pixel count of a plane; the rounding of the byte count to the kernels' steps must still fit an int.
int pixelCount(V2i s)
{
    assert(s.x >= 0 && s.y >= 0 && qint64(s.x) * s.y <= INT_MAX - 64);
    return s.x * s.y;
}

// Bytes holding w * h bits. Rounded up, so a pixel count that is not a multiple of 8 keeps its last pixels.
int bitBytes(int width, int height)
{
    return (width * height + 7) / 8;
}

void copyBytes(uint8_t *dst, const uint8_t *src, int n)
{
    if (n > 0)
        std::memcpy(dst, src, size_t(n));
}

// Moves the pixels of one plane into another of the same kind and leaves the source empty.
template<class P> void takePlane(P &dst, P &src)
{
    dst.size = std::exchange(src.size, 0);
    dst.width = std::exchange(src.width, 0);
    dst.height = std::exchange(src.height, 0);
    dst.storage = std::move(src.storage);
    src.storage = QByteArray();
    dst.data = std::exchange(src.data, nullptr);
}

inline uint32_t loadWord(const uint8_t *p, int i)
{
    uint32_t v;
    std::memcpy(&v, p + 4 * size_t(i), 4);
    return v;
}

inline void storeWord(uint8_t *p, int i, uint32_t v)
{
    std::memcpy(p + 4 * size_t(i), &v, 4);
}

// The 256 x 8 bytes that expand a bit byte into eight pixel bytes of 0 or 255; built once, on first use.
const uint8_t *expandTable()
{
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(256 * 8);
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k)
                t[size_t(8 * b + k)] = (b >> k) & 1 ? 255 : 0;
        return t;
    }();
    return table.data();
}

// Class of one 16x16 tile whose first row word is at p: the tiles at the end of a row that do not fill a
// whole group of eight.
uint8_t tileClass(const uint8_t *p, int stride)
{
    unsigned orw = 0, andw = 0xFFFF;
    for (int k = 0; k < 16; ++k) {
        const unsigned w = p[k * stride] | unsigned(p[k * stride + 1]) << 8;
        orw |= w;
        andw &= w;
    }
    return orw == 0 ? 0 : andw == 0xFFFF ? 255 : 128;
}

} // namespace

// ---- Plane1 ---------------------------------------------------------------------------------------------

Plane1::Plane1(int width, int height)
{
    resize(V2i(width, height));
}

Plane1::Plane1(const Plane1 &src)
{
    *this = src;
}

Plane1::Plane1(Plane1 &&src) noexcept
{
    *this = std::move(src);
}

Plane1 &Plane1::operator=(const Plane1 &src)
{
    if (&src == this)
        return *this;
    resize(V2i(src.width, src.height));
    copyBytes(data, src.data, bitBytes(width, height));
    return *this;
}

Plane1 &Plane1::operator=(Plane1 &&src) noexcept
{
    if (&src == this)
        return *this;
    takePlane(*this, src);
    return *this;
}

void Plane1::resize(V2i s)
{
    pixelCount(s);
    if (s.x == width && s.y == height)
        return;
    width = s.x;
    height = s.y;
    size = alignUp(bitBytes(width, height), 16);
    data = allocate(storage, size);
}

void Plane1::bitwiseOp(int op, Plane1 *a, const Plane1 *b, const Plane1 *c, bool noPerf)
{
    // Everything is checked before a is touched, so a failed call leaves a as it was.
    const bool takesB = op == BitOp::CopyB || op == BitOp::BAndC;
    if (!a || !b || (!takesB && (a->width != b->width || a->height != b->height)))
        throw "Plane1::bitwiseOp() incompatible input planes";
    if (c && (c->width != b->width || c->height != b->height))
        throw "Plane1::bitwiseOp() incompatible input planes";
    if ((op == BitOp::BAndC || op == BitOp::CAndNotAB) && !c)
        throw "Plane1::bitwiseOp() c operand is needed";
    if (!noPerf)
        perfBegin("Bitwise");
    if (takesB)
        a->resize(V2i(b->width, b->height)); // keeps the memory when the size is right, so a may be b or c
    const int bytes = bitBytes(a->width, a->height);
    if (bytes > 0)
        bitwiseKernel(op, a->data, b->data, c ? c->data : nullptr, bytes);
    if (!noPerf)
        perfEnd("Bitwise");
}

void Plane1::fromPlane8(const Plane8 &src, int threshold, bool invert)
{
    // Bands of 16 rows; the kernel converts 32 source bytes per step.
    assert(src.height % 16 == 0 && src.width % 2 == 0);
    assert(threshold >= 0 && threshold <= 255);
    perfBegin("Plane1.fromPlane8");
    resize(V2i(src.width, src.height));
    const int bands = height / 16;
    const uint32_t addend = 0x01010101u * uint32_t(255 - threshold);
    const int bandBytes = 16 * width;
    if (bandBytes > 0) {
#pragma omp parallel for schedule(static) if (worthParallel(qint64(width) * height))
        for (int b = 0; b < bands; ++b)
            thresholdToBits(src.data + size_t(b) * bandBytes, data + size_t(b) * (bandBytes / 8), bandBytes, addend,
                            invert);
    }
    perfEnd("Plane1.fromPlane8");
}

bool Plane1::edgeColumnsClear() const
{
    // The morphology joins each row's last pixel to the next row's first pixel.
    const int wpr = width / 32;
    for (int y = 0; y + 1 < height; ++y) {
        if (loadWord(data, (y + 1) * wpr) & 1u)
            return false;
        if (loadWord(data, (y + 1) * wpr - 1) >> 31)
            return false;
    }
    return true;
}

namespace {

enum class Morph { Erode4, Dilate4, Erode8, Dilate8 };

template<Morph M> uint32_t combine(uint32_t a, uint32_t b)
{
    return (M == Morph::Erode4 || M == Morph::Erode8) ? a & b : a | b;
}

// One morphology step over the interior words first..last of the bit string s, into d.
template<Morph M> void morphInterior(const uint8_t *s, uint8_t *d, int wpr, int first, int last)
{
    constexpr Morph M4 = (M == Morph::Erode4 || M == Morph::Erode8) ? Morph::Erode4 : Morph::Dilate4;
    auto step4 = [&](int i) {
        const uint32_t w = loadWord(s, i);
        const uint32_t left = (w << 1) | (loadWord(s, i - 1) >> 31);
        const uint32_t right = (w >> 1) | (loadWord(s, i + 1) << 31);
        uint32_t r = combine<M4>(w, left);
        r = combine<M4>(r, right);
        r = combine<M4>(r, loadWord(s, i - wpr));
        return combine<M4>(r, loadWord(s, i + wpr));
    };
    if (M == Morph::Erode4 || M == Morph::Dilate4) {
        for (int i = first; i <= last; ++i)
            storeWord(d, i, step4(i));
        return;
    }
    // 3x3: combine each column over three rows first, then each word with its horizontal neighbours,
    // whose carries come from the neighbouring words' columns. The end words have no diagonal neighbours.
    auto column = [&](int i) {
        return combine<M>(combine<M>(loadWord(s, i - wpr), loadWord(s, i)), loadWord(s, i + wpr));
    };
    storeWord(d, first, step4(first));
    if (last > first)
        storeWord(d, last, step4(last));
    if (last - first < 2)
        return;
    uint32_t prev = column(first), cur = column(first + 1);
    for (int i = first + 1; i < last; ++i) {
        const uint32_t next = column(i + 1);
        const uint32_t left = (cur << 1) | (prev >> 31);
        const uint32_t right = (cur >> 1) | (next << 31);
        storeWord(d, i, combine<M>(combine<M>(cur, left), right));
        prev = cur;
        cur = next;
    }
}

// A dilation reads each row's first pixel's left neighbours from the end of the row above, and the last pixel's
// right neighbours from the start of the row below. The edge pixels of rows 1 .. height - 2 are made again
// from their neighbours inside the plane, as morphInterior makes them (the 4-neighbourhood in its first and
// last word), so that a region reaching an edge column stays on its side instead of appearing on the other.
void dilateEdgeColumns(const uint8_t *s, uint8_t *d, int wpr, int height, bool eight)
{
    const int first = wpr, last = (height - 1) * wpr - 1;
    auto bit = [&](int word, int b) { return (loadWord(s, word) >> b) & 1u; };
    auto setBit = [&](int word, int b, uint32_t v) { storeWord(d, word, (loadWord(d, word) & ~(1u << b)) | (v << b)); };
    for (int y = 1; y + 1 < height; ++y) {
        // Column 0: itself, its right neighbour, above and below; with the 8-neighbourhood the right
        // neighbour's column too.
        const int i = y * wpr;
        uint32_t v = bit(i, 0) | bit(i, 1) | bit(i - wpr, 0) | bit(i + wpr, 0);
        if (eight && i != first && i != last)
            v |= bit(i - wpr, 1) | bit(i + wpr, 1);
        setBit(i, 0, v);
        // Column width - 1, the same with its left neighbour.
        const int j = i + wpr - 1;
        v = bit(j, 31) | bit(j, 30) | bit(j - wpr, 31) | bit(j + wpr, 31);
        if (eight && j != first && j != last)
            v |= bit(j - wpr, 30) | bit(j + wpr, 30);
        setBit(j, 31, v);
    }
}

} // namespace

void Plane1::offset1(Plane1 &dst, char op) const
{
    if (width % 32 != 0)
        throw "Plane1::offset1 width must be aigned to 32";
    if (&dst == this) {
        // Every output word reads its source neighbours, so the step cannot run in place.
        Plane1 out;
        offset1(out, op);
        dst = std::move(out);
        return;
    }
    dst.resize(V2i(width, height));
    if (op != 'A' && op != 'a' && op != 'O' && op != 'o')
        throw "Plane1::offset1() invalid operation";
    const int wpr = width / 32;
    if (wpr == 0 || height == 0)
        return;
    if (height <= 2) {
        copyBytes(dst.data, data, 4 * wpr * height);
        return;
    }
    const int lastRow = (height - 1) * wpr;
    copyBytes(dst.data, data, 4 * wpr);
    copyBytes(dst.data + 4 * size_t(lastRow), data + 4 * size_t(lastRow), 4 * wpr);
    const int first = wpr, last = lastRow - 1;
    switch (op) {
    case 'a':
        morphInterior<Morph::Erode4>(data, dst.data, wpr, first, last);
        break;
    case 'o':
        morphInterior<Morph::Dilate4>(data, dst.data, wpr, first, last);
        break;
    case 'A':
        morphInterior<Morph::Erode8>(data, dst.data, wpr, first, last);
        break;
    default:
        morphInterior<Morph::Dilate8>(data, dst.data, wpr, first, last);
        break;
    }
    // Regions that keep clear of the edge columns need nothing more.
    if ((op == 'o' || op == 'O') && !edgeColumnsClear())
        dilateEdgeColumns(data, dst.data, wpr, height, op == 'O');
}

void Plane1::offsetN(Plane1 &dst, int n, char opOdd, char opEven) const
{
    if (n <= 0) {
        dst = *this;
        return;
    }
    if (opEven == 0)
        opEven = opOdd;
    // Two scratch planes in turn; the source (which may be dst) is only read by the first step.
    Plane1 scratch[2];
    offset1(scratch[0], opOdd);
    for (int k = 2; k <= n; ++k)
        scratch[k % 2].offset1(scratch[(k - 1) % 2], k % 2 ? opOdd : opEven);
    dst = std::move(scratch[(n - 1) % 2]);
}

void Plane1::offset(Plane1 &dst, int d) const
{
    if (d >= 0)
        offsetN(dst, d, 'O', 'o');
    else
        offsetN(dst, -d, 'A', 'a');
}

void Plane1::inflate64(int fill)
{
    if (width % 32 != 0 || height % 32 != 0)
        throw "Plane1::inflate64() size must be aligned to 32";
    Plane1 grown(width + 64, height + 64);
    fill16(grown.data, uint32_t(fill), grown.size);
    const int rowBytes = width / 8, grownRowBytes = grown.width / 8;
    for (int y = 0; y < height; ++y)
        copyBytes(grown.data + size_t(y + 32) * grownRowBytes + 4, data + size_t(y) * rowBytes, rowBytes);
    *this = std::move(grown);
}

void Plane1::tileClasses(Plane8 &out) const
{
    // Tiles start on whole bytes of whole rows.
    assert(width % 16 == 0 && height % 16 == 0);
    const int tw = width >> 4, th = height >> 4;
    out.resize(V2i(tw, th));
    const int stride = width / 8;
    const int groups = tw / 8;
    for (int b = 0; b < th; ++b) {
        const uint8_t *band = data + size_t(b) * 16 * stride;
        uint8_t *row = out.data + size_t(b) * tw;
        classifyTiles16(band, row, stride, groups);
        for (int t = 8 * groups; t < tw; ++t)
            row[t] = tileClass(band + 2 * t, stride);
    }
}

// ---- Plane8 ---------------------------------------------------------------------------------------------

Plane8::Plane8(const Plane8 &src)
{
    *this = src;
}

Plane8::Plane8(Plane8 &&src) noexcept
{
    *this = std::move(src);
}

Plane8 &Plane8::operator=(const Plane8 &src)
{
    copyFrom(src, false);
    return *this;
}

Plane8 &Plane8::operator=(Plane8 &&src) noexcept
{
    if (&src == this)
        return *this;
    takePlane(*this, src);
    return *this;
}

void Plane8::resize(V2i s)
{
    const int pixels = pixelCount(s);
    if (s.x == width && s.y == height)
        return;
    width = s.x;
    height = s.y;
    size = alignUp(pixels, 16);
    data = allocate(storage, size);
}

void Plane8::copyFrom(const Plane8 &src, bool transpose)
{
    if (&src == this) {
        if (transpose)
            *this = src.transposed();
        return;
    }
    if (!transpose) {
        resize(V2i(src.width, src.height));
        copyBytes(data, src.data, width * height);
        return;
    }
    resize(V2i(src.height, src.width));
    // In 16x16 blocks, so that both planes are walked a cache line at a time.
    const int sw = src.width, sh = src.height;
    for (int by = 0; by < sh; by += 16) {
        const int ey = std::min(by + 16, sh);
        for (int bx = 0; bx < sw; bx += 16) {
            const int ex = std::min(bx + 16, sw);
            for (int x = bx; x < ex; ++x) {
                uint8_t *d = data + size_t(x) * sh;
                for (int y = by; y < ey; ++y)
                    d[y] = src.data[size_t(y) * sw + x];
            }
        }
    }
}

Plane8 Plane8::transposed() const
{
    Plane8 out;
    out.copyFrom(*this, true);
    return out;
}

void Plane8::fromPlane1(const Plane1 &src)
{
    resize(V2i(src.width, src.height));
    if (width * height > 0)
        expandBits(src.data, data, width * height, expandTable());
}

void Plane8::edgeReduce(int value, bool rows, bool cols)
{
    perfBegin("edgeReduce");
    const uint8_t mark = 128;
    // The scan state is whether the previous pixel equals value; beyond the left or top border counts as 0.
    // That border pixel does not exist, so leaving value there marks nothing.
    const bool outside = value == 0;
    if (rows) {
        for (int y = 0; y < height; ++y) {
            uint8_t *p = data + size_t(y) * width;
            bool state = outside;
            for (int x = 0; x < width; ++x) {
                const bool cur = p[x] == value;
                if (cur == state)
                    continue;
                if (cur)
                    p[x] = mark;
                else if (x > 0)
                    p[x - 1] = mark;
                state = cur;
            }
        }
    }
    if (cols && width > 0) {
        // All columns side by side, a row at a time.
        std::vector<uint8_t> state(size_t(width), outside);
        for (int y = 0; y < height; ++y) {
            uint8_t *p = data + size_t(y) * width;
            for (int x = 0; x < width; ++x) {
                const bool cur = p[x] == value;
                if (cur == bool(state[size_t(x)]))
                    continue;
                if (cur)
                    p[x] = mark;
                else if (y > 0)
                    p[x - width] = mark;
                state[size_t(x)] = cur;
            }
        }
    }
    perfEnd("edgeReduce");
}
