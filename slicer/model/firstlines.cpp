// Where a part lays its first lines over a small patch of the plate.
#include "slicer/model/firstlines.h"

#include <QtGlobal>

#include <cmath>
#include <limits>

FirstLines firstUnheldLines(const InsideSpans &patch, float lo, float hi, const LineRule &rule,
                            const std::function<bool(float x, float z, float y)> &held)
{
    const int nx = patch.nx, nz = patch.nz;
    if (nx <= 0 || nz <= 0 || !(patch.step > 0) || !(rule.rise > 0) || !(hi >= lo))
        return {};
    const int heights = int((hi - lo) / rule.rise) + 1;
    const size_t n = size_t(nx) * size_t(nz);
    // inside[t][s]: sample s lies inside a part at height lo + t * rise.
    std::vector<std::vector<char>> inside(size_t(heights), std::vector<char>(n, 0));
    for (size_t s = 0; s < n; ++s) {
        const std::vector<float> &spans = patch.spans[s];
        for (size_t k = 0; k + 1 < spans.size(); k += 2) {
            const int from = qMax(0, int(std::ceil((spans[k] - lo) / rule.rise)));
            const int to = qMin(heights - 1, int(std::floor((spans[k + 1] - lo) / rule.rise)));
            for (int t = from; t <= to; ++t)
                inside[size_t(t)][s] = 1;
        }
    }
    const int side = qMax(1, int(std::lround(rule.lineWidth / patch.step)));
    const int reach = qMax(1, int(std::floor(rule.reach / patch.step + 1e-4f)));
    const int edge = reach + 1;
    const int below = qMax(1, int(std::lround(rule.layer / rule.rise)));
    const auto at = [&](int i, int j) { return size_t(j) * size_t(nx) + size_t(i); };
    // The groups of samples of a bitmap, each joined to the next across an edge or a corner: calls fn with each
    // group's samples (indices), and whether it lies near the edge of the patch.
    std::vector<int> group;
    std::vector<char> seen;
    const auto forEachGroup = [&](const std::vector<char> &bits, const auto &fn) {
        seen.assign(n, 0);
        for (int j0 = 0; j0 < nz; ++j0)
            for (int i0 = 0; i0 < nx; ++i0) {
                if (!bits[at(i0, j0)] || seen[at(i0, j0)])
                    continue;
                group.assign(1, int(at(i0, j0)));
                seen[at(i0, j0)] = 1;
                bool nearEdge = false;
                for (size_t g = 0; g < group.size(); ++g) {
                    const int i = group[g] % nx, j = group[g] / nx;
                    nearEdge = nearEdge || i < edge || j < edge || i >= nx - edge || j >= nz - edge;
                    for (int dj = -1; dj <= 1; ++dj)
                        for (int di = -1; di <= 1; ++di) {
                            const int ni = i + di, nj = j + dj;
                            if (ni >= 0 && nj >= 0 && ni < nx && nj < nz && bits[at(ni, nj)] && !seen[at(ni, nj)]) {
                                seen[at(ni, nj)] = 1;
                                group.push_back(int(at(ni, nj)));
                            }
                        }
                }
                if (!fn(group, nearEdge))
                    return;
            }
    };
    // printed[t][s]: the part prints at sample s at height t: it reaches a line's width to every side of it, in a
    // group of such samples half a line across or more. A lone sample is the very point of a tip or a crack between
    // faces, which the slicer's raster does not print.
    std::vector<std::vector<char>> printed(static_cast<size_t>(heights));
    const int across = qMax(1, int(std::lround(0.5f * rule.lineWidth / patch.step)));
    const auto prints = [&](int t) -> const std::vector<char> & {
        std::vector<char> &p = printed[size_t(t)];
        if (!p.empty())
            return p;
        const std::vector<char> &in = inside[size_t(t)];
        p.assign(n, 0);
        for (int j = side; j < nz - side; ++j)
            for (int i = side; i < nx - side; ++i)
                p[at(i, j)] = in[at(i, j)] && in[at(i - side, j)] && in[at(i + side, j)] && in[at(i, j - side)] &&
                              in[at(i, j + side)];
        std::vector<int> small;
        forEachGroup(p, [&](const std::vector<int> &g, bool) {
            int i0 = nx, i1 = -1, j0 = nz, j1 = -1;
            for (int s : g) {
                i0 = qMin(i0, s % nx), i1 = qMax(i1, s % nx), j0 = qMin(j0, s / nx), j1 = qMax(j1, s / nx);
            }
            if (qMax(i1 - i0, j1 - j0) < across)
                small.insert(small.end(), g.begin(), g.end());
            return true;
        });
        for (int s : small)
            p[size_t(s)] = 0;
        return p;
    };
    for (int t = below; t < heights; ++t) {
        const std::vector<char> &under = prints(t - below);
        const std::vector<char> &now = prints(t);
        // What prints as it did a step lower was asked about there.
        if (t > below && now == prints(t - 1))
            continue;
        const float y = lo + float(t) * rule.rise;
        FirstLines first;
        forEachGroup(now, [&](const std::vector<int> &g, bool nearEdge) {
            if (nearEdge)
                return true;
            for (int s : g) {
                const int i = s % nx, j = s / nx;
                for (int dj = -reach; dj <= reach; ++dj)
                    for (int di = -reach; di <= reach; ++di)
                        if (di * di + dj * dj <= reach * reach && under[at(i + di, j + dj)])
                            return true;
                if (held(patch.origin.x + float(i) * patch.step, patch.origin.y + float(j) * patch.step, y))
                    return true;
            }
            first.y = y;
            first.found = true;
            const float inf = std::numeric_limits<float>::infinity();
            first.box = Box2f(inf, inf, -inf, -inf);
            for (int s : g) {
                const V2f p(patch.origin.x + float(s % nx) * patch.step, patch.origin.y + float(s / nx) * patch.step);
                first.box.min = minV2f(first.box.min, p);
                first.box.max = maxV2f(first.box.max, p);
            }
            return false;
        });
        if (first.found)
            return first;
        // Only the layers from the one below up are looked at again.
        if (t > below) {
            printed[size_t(t - below - 1)].clear();
            printed[size_t(t - below - 1)].shrink_to_fit();
        }
    }
    return {};
}
