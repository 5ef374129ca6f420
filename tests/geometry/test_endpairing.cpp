// The grid that joins open ends must join the very pairs, in the very order, that comparing every end with every
// other joins: the slicer's output depends on them to the bit.
#include "slicer/geometry/endpairing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace test_endpairing {

// Every pair of ends sorted by the length of its join, then by index, and joined in that order while both ends
// lack an edge; what no join shorter than limit reaches, in index order after them.
std::vector<EndPair> pairAllEnds(std::vector<OpenEnd> from, std::vector<OpenEnd> to, float limit)
{
    struct Gap
    {
        float lengthSq;
        int from, to;
    };
    std::vector<Gap> gaps;
    for (int i = 0; i < int(from.size()); ++i)
        for (int j = 0; j < int(to.size()); ++j) {
            const float d = joinLengthSq(from[size_t(i)].at, to[size_t(j)].at);
            if (d < limit)
                gaps.push_back({d, i, j});
        }
    std::sort(gaps.begin(), gaps.end(), [](const Gap &p, const Gap &q) {
        return p.lengthSq != q.lengthSq ? p.lengthSq < q.lengthSq : p.from != q.from ? p.from < q.from : p.to < q.to;
    });
    std::vector<EndPair> pairs;
    const auto join = [&](int i, int j) {
        const int n = std::min(from[size_t(i)].count, to[size_t(j)].count);
        if (n <= 0)
            return;
        pairs.push_back({i, j, n});
        from[size_t(i)].count -= n;
        to[size_t(j)].count -= n;
    };
    for (const Gap &g : gaps)
        join(g.from, g.to);
    for (int i = 0; i < int(from.size()); ++i)
        for (int j = 0; j < int(to.size()); ++j)
            join(i, j);
    return pairs;
}

enum class Layout {
    Lattice,  // many joins of exactly the same length
    Jittered, // pairs of ends a ten-thousandth apart along a circle, as a cut triangle soup leaves them
    Clusters, // two heaps of ends far apart, one side larger than the other in each
    Line,     // every end on one line
};

struct Case
{
    const char *what;
    Layout layout;
    int ends;
    int maxCount;
    float limit;
    bool stray; // an end that is no finite number on each side
};

std::vector<OpenEnd> makeEnds(std::mt19937 &rng, const Case &c, int side)
{
    std::uniform_int_distribution<int> lattice(0, 6), count(1, c.maxCount);
    std::uniform_real_distribution<float> unit(0, 1), jitter(-1e-4f, 1e-4f);
    std::vector<OpenEnd> ends;
    for (int k = 0; k < c.ends; ++k) {
        V2f at;
        switch (c.layout) {
        case Layout::Lattice:
            at = V2f(float(lattice(rng)) * 0.5f, float(lattice(rng)) * 0.5f);
            break;
        case Layout::Jittered: {
            const double a = 2 * M_PI * k / c.ends;
            at = V2f(float(15 * std::cos(a)) + jitter(rng), float(15 * std::sin(a)) + jitter(rng));
            break;
        }
        case Layout::Clusters: {
            const bool far = k < (side ? c.ends / 3 : 2 * c.ends / 3);
            at = V2f(unit(rng) + (far ? 500.0f : 0.0f), unit(rng));
            break;
        }
        case Layout::Line:
            at = V2f(unit(rng) * 100, 2);
            break;
        }
        ends.push_back({at, count(rng)});
    }
    if (c.stray)
        ends.insert(ends.begin() + c.ends / 2, {V2f(std::numeric_limits<float>::quiet_NaN(), 0), 1});
    return ends;
}

TEST(PairNearestEnds, JoinsWhatComparingEveryPairJoins)
{
    const float noLimit = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"lattice, single ends", Layout::Lattice, 60, 1, noLimit, false},
        {"lattice, ends lacking several edges", Layout::Lattice, 60, 3, noLimit, false},
        {"jittered circle", Layout::Jittered, 400, 1, noLimit, false},
        {"clusters far apart", Layout::Clusters, 200, 2, noLimit, false},
        {"one line", Layout::Line, 200, 1, noLimit, false},
        {"joins of a millimetre or more last", Layout::Lattice, 40, 2, 1.0f, false},
        {"an end that is no number", Layout::Clusters, 50, 1, noLimit, true},
        {"no ends", Layout::Lattice, 0, 1, noLimit, false},
    };
    std::mt19937 rng(7);
    for (const Case &c : cases)
        for (int round = 0; round < 20; ++round) {
            std::vector<OpenEnd> from = makeEnds(rng, c, 0), to = makeEnds(rng, c, 1);
            // One side with an end fewer: some ends stay open.
            if (round % 3 == 1 && !to.empty())
                to.pop_back();
            const std::vector<EndPair> got = pairNearestEnds(from, to, c.limit);
            const std::vector<EndPair> want = pairAllEnds(from, to, c.limit);
            ASSERT_EQ(got.size(), want.size()) << c.what << ", round " << round;
            for (size_t k = 0; k < got.size(); ++k) {
                ASSERT_EQ(got[k].from, want[k].from) << c.what << ", round " << round << ", pair " << k;
                ASSERT_EQ(got[k].to, want[k].to) << c.what << ", round " << round << ", pair " << k;
                ASSERT_EQ(got[k].count, want[k].count) << c.what << ", round " << round << ", pair " << k;
            }
        }
}

} // namespace test_endpairing
