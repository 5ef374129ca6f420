// Corner repair: an outline traced from a raster cuts the corner where two long straight edges meet with a
// few short segments; the long edges are extended to their intersection again.
#include "slicer/geometry/polyline.h"

#include "common/utils.h"

#include <cmath>

namespace {

// The unit direction of v; a vector of no length has no direction and gives (0, 0), which counts as no bend.
V2f unit(const V2f &v)
{
    const float l2 = v.lengthSq();
    return l2 > 0 ? v * rsqrtApprox(l2) : V2f(0, 0);
}

float absCross(const V2f &a, const V2f &b)
{
    return std::fabs(float(cross2D(a, b)));
}

int sign(float c)
{
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

} // namespace

void PolyLine::repairCorners(float longLen, float shortLen, float tolerance)
{
    if (points.size() < 5)
        return;
    auto p = [this](int j) { return points[wrapMod(j, points.size())]; };
    for (int i = 1; i <= points.size(); ++i) {
        const int n = points.size();
        const V2f A = p(i - 1), B = p(i), Z = p(i - 2);
        const float len1 = (B - A).length();
        const V2f u0 = unit(B - A);
        const bool firstLong =
            len1 >= longLen || ((A - Z).length() + len1 > longLen && absCross(u0, unit(A - Z)) < tolerance);
        if (!firstLong)
            continue;

        V2f Bcur = B, u = u0, C;
        int k = 0;
        int firstSign = 0;
        bool found = false;
        for (;;) {
            C = p(i + 1 + k);
            const float lenE = (C - Bcur).length();
            const V2f v = unit(C - Bcur);
            const float c = float(cross2D(v, u));
            if (std::fabs(c) < tolerance)
                break;
            if (k == 0)
                firstSign = sign(c);
            else if (sign(c) != firstSign)
                break;
            if (lenE > longLen) {
                found = true;
                break;
            }
            const V2f D = p(i + 2 + k);
            if ((C - D).length() + lenE > longLen && absCross(unit(Bcur - C), unit(C - D)) < tolerance) {
                found = true;
                break;
            }
            if (lenE > shortLen)
                break;
            ++k;
            Bcur = C;
            u = v;
            if (k > 10)
                break;
        }
        if (!found || k == 0)
            continue;

        if (!(absCross(u0, unit(C - Bcur)) > 0.2f))
            continue;
        const float cutLen = (B - Bcur).length();
        if (!(cutLen < 1.7f * shortLen))
            continue;
        V2f X;
        if (!intersectSegs2D(Seg2f(A, B), Seg2f(Bcur, C), X, false))
            continue;
        if (!((X - (B + Bcur) * 0.5f).length() < cutLen))
            continue;
        if (!(n - k > 2))
            continue;
        points[wrapMod(i, n)] = X;
        removeRange(i + 1, k);
    }
}
