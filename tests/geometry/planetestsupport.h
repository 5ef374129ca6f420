#pragma once
// Small helpers shared by the raster tests: plane comparison, bit masks from a rule, thrown C strings.
#include "slicer/geometry/plane.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

inline ::testing::AssertionResult samePixels(const Plane8 &a, const Plane8 &b)
{
    if (a.width != b.width || a.height != b.height)
        return ::testing::AssertionFailure()
               << "size " << a.width << "x" << a.height << " vs " << b.width << "x" << b.height;
    for (int i = 0; i < a.width * a.height; ++i)
        if (a.data[i] != b.data[i])
            return ::testing::AssertionFailure() << "pixel (" << i % a.width << ", " << i / a.width
                                                 << "): " << int(a.data[i]) << " vs " << int(b.data[i]);
    return ::testing::AssertionSuccess();
}

// A bit plane whose pixel (x, y) is set where `set` says so.
inline Plane1 maskOf(int w, int h, const std::function<bool(int, int)> &set)
{
    Plane1 m(w, h);
    std::memset(m.data, 0, size_t(m.size));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (set(x, y))
                m.data[(y * w + x) >> 3] |= uint8_t(1u << ((y * w + x) & 7));
    return m;
}

// The text that f throws, or "(nothing thrown)".
inline std::string thrown(const std::function<void()> &f)
{
    return testsupport::thrownText(f, "(nothing thrown)");
}
