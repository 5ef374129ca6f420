#include "slicer/model/firstlines.h"
#include "slicer/model/supportbar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace test_firstlines {

// A patch 8 mm square, samples 0.2 mm apart from (-4, -4), where solid(x, z) gives the height that the part
// begins at over each point (infinity where it has none) and it reaches up to 20 mm.
InsideSpans patchOf(const std::function<float(float, float)> &bottom)
{
    InsideSpans p;
    p.origin = V2f(-4, -4);
    p.step = 0.2f;
    p.nx = p.nz = 41;
    p.spans.resize(size_t(p.nx * p.nz));
    for (int j = 0; j < p.nz; ++j)
        for (int i = 0; i < p.nx; ++i) {
            const float b = bottom(p.origin.x + float(i) * p.step, p.origin.y + float(j) * p.step);
            if (std::isfinite(b))
                p.spans[size_t(j * p.nx + i)] = {b, 20};
        }
    return p;
}

const float none = std::numeric_limits<float>::infinity();

// The rule as the support columns ask it: lines 0.4 mm wide, layers 0.2 mm high.
TEST(FirstLines, APartsFirstLinesOverNothingAreFoundAtTheHeightThatPrintsThem)
{
    const LineRule rule;
    const auto nothing = [](float, float, float) { return false; };
    // A cone standing on its point at (1, 0.5) at height 2, spreading 1 mm in 1: two lines wide 0.4 mm up.
    const auto cone = [](float x, float z) { return 2 + std::hypot(x - 1, z - 0.5f); };
    // A ridge 0.3 mm wide, under a line, from height 1, that widens to a bump 2 mm across at height 3.
    const auto sliver = [](float x, float z) {
        return std::fabs(z) <= 0.15f && std::fabs(x) <= 3 ? 1.0f : std::hypot(x, z) <= 1 ? 3.0f : none;
    };
    const struct
    {
        const char *what;
        std::function<float(float, float)> bottom;
        std::function<bool(float, float, float)> held;
        bool found;
        float y;    // where found
        V2f middle; // of the lines found
    } cases[] = {
        {"a cone's point", cone, nothing, true, 2.4f, {1, 0.5f}},
        {"a cone's point over a side along x within a line of it",
         cone,
         [](float, float z, float) { return std::fabs(z - 0.8f) < 0.4f; },
         false,
         0,
         {}},
        {"a cone's point over a side too far from it",
         cone,
         [](float, float z, float) { return std::fabs(z - 1.5f) < 0.4f; },
         true,
         2.4f,
         {1, 0.5f}},
        {"a cone's point over a side that stops short of the layer under its first lines",
         cone,
         [](float, float z, float y) { return y < 2 && std::fabs(z - 0.6f) < 0.4f; },
         true,
         2.4f,
         {1, 0.5f}},
        {"a sliver that prints nothing until it widens", sliver, nothing, true, 3, {0, 0}},
        {"a floor that reaches past the patch's edge", [](float, float) { return 5.0f; }, nothing, false, 0, {}},
        {"a slope that rises from a part printed beside it",
         [](float x, float) { return 5 + 0.5f * x; },
         nothing,
         false,
         0,
         {}},
        {"nothing", [](float, float) { return none; }, nothing, false, 0, {}},

    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const FirstLines first = firstUnheldLines(patchOf(c.bottom), 0.5f, 10, rule, c.held);
        ASSERT_EQ(first.found, c.found);
        if (!c.found)
            continue;
        EXPECT_NEAR(first.y, c.y, 0.11f);
        EXPECT_NEAR(0.5f * (first.box.min.x + first.box.max.x), c.middle.x, 0.11f);
        EXPECT_NEAR(0.5f * (first.box.min.y + first.box.max.y), c.middle.y, 0.11f);
    }
}

// A part from height 1 to 2.95 on the left of x = 0.1, and a ledge from height 3 from x = from to 2: the ledge's first
// printed lines lie a line's width or more from the last lines of the part under them. Lines exactly a reach away
// hold them; a sample further, nothing does.
TEST(FirstLines, LinesAReachAwayOnTheLayerBelowHoldThem)
{
    for (const float from : {-0.5f, -0.3f}) {
        SCOPED_TRACE(from);
        InsideSpans p = patchOf([](float, float) { return none; });
        for (int j = 0; j < p.nz; ++j)
            for (int i = 0; i < p.nx; ++i) {
                const float x = p.origin.x + float(i) * p.step, z = p.origin.y + float(j) * p.step;
                std::vector<float> &spans = p.spans[size_t(j * p.nx + i)];
                if (x <= 0.1f)
                    spans = {1, 2.95f};
                if (x >= from && x <= 2 && std::fabs(z) <= 1)
                    spans.insert(spans.end(), {3, 20});
            }
        const FirstLines first = firstUnheldLines(p, 0.5f, 10, LineRule(), [](float, float, float) { return false; });
        EXPECT_EQ(first.found, from > -0.4f);
        if (first.found) {
            EXPECT_NEAR(first.y, 3, 0.01f);
        }
    }
}

// A column holds up first lines over the sides that it prints along x on the layer under them, up to its flat top,
// and over nothing between them; a leaning one where its square has moved to at that height.
TEST(FirstLines, AColumnHoldsLinesOverItsPrintedSides)
{
    const SupportBar upright(V3f(0, 4.9f, 0), V3f(0, 0, 0), 2);
    const SupportBar leaning(V3f(2, 4.9f, 0), V3f(0, 0, 0), 2);
    const struct
    {
        const char *what;
        const SupportBar &bar;
        V2f at;
        float y;
        bool carried;
    } cases[] = {
        {"over a side", upright, {0.5f, 1}, 5.2f, true},
        {"a line's width beside a side", upright, {0.5f, 1.4f}, 5.2f, true},
        {"beyond a line's width of a side", upright, {0.5f, 1.45f}, 5.2f, false},
        {"past the end of a side", upright, {1.45f, 1}, 5.2f, false},
        {"between the sides", upright, {0, 0}, 5.2f, false},
        {"a layer over its top as the program rounds it", upright, {0, 1}, 5.2009f, true},
        {"two layers over its top", upright, {0, 1}, 5.4f, false},
        {"under its foot", upright, {0, 1}, 0.1f, false},
        {"over a side of a leaning column where its square has moved", leaning, {1.6f, -1}, 2.7f, true},
        {"over that side beside where its foot stands", leaning, {-0.6f, -1}, 2.7f, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(columnCarries(c.bar, c.at, c.y, lineRule(0.4f, 0.2f)), c.carried) << c.what;
}

} // namespace test_firstlines
