/*
 * Decides for each support column whether four sides print or two. Diameter and slope settle the
 * thick and steep ones; for the rest, vertical rays from points along the four upper edges are
 * tested against the object triangles, which a grid narrows to those near each ray.
 */
#include "slicer/model/supportsides.h"

#include "slicer/model/xzgrid.h"

#include <algorithm>

std::vector<bool> columnsWithAllSides(const QVector<Face> &objectTriangles, const QList<SupportBar> &columns,
                                      float thinDiameter, float maxSlope, float reach)
{
    std::vector<bool> all(size_t(columns.size()), true);
    std::vector<int> thin;
    for (int c = 0; c < columns.size(); ++c) {
        const SupportBar &bar = columns[c];
        if (!(bar.diameter > thinDiameter || bar.slope > maxSlope)) {
            all[size_t(c)] = false;
            thin.push_back(c);
        }
    }
    // Without any object surface to test, the thin columns keep the two sides set above.
    if (thin.empty() || objectTriangles.isEmpty())
        return all;
    XzGrid grid;
    grid.build(objectTriangles.size(), 1e-4f, [&](int i, V3f *p) {
        p[0] = objectTriangles[i].a;
        p[1] = objectTriangles[i].b;
        p[2] = objectTriangles[i].c;
    });
    const auto surfaceOver = [&](const V3f &p) {
        bool found = false;
        grid.forEach(p.x, p.z, [&](int i) {
            const Face &f = objectTriangles[i];
            V3f hit;
            found = found || (rayTriangle(p, V3f(0, 1, 0), f.a, f.b, f.c, hit) && hit.y - p.y <= reach);
        });
        return found;
    };
    // Points along each side from corner to corner: a corner counts for both sides that meet there.
    constexpr int samples = 5;
    for (int c : thin) {
        const SupportBar &bar = columns[c];
        const V3f &top = bar.top();
        const float h = 0.5f * bar.diameter;
        // How many points of the side along x (across = z offset) or along z (across = x offset) lie under it.
        const auto under = [&](bool alongX, float across) {
            int n = 0;
            for (int s = 0; s < samples; ++s) {
                // For a diameter of 2 the offsets are -1, -0.5, 0, 0.5 and 1.
                const float along = -h + bar.diameter * float(s) / (samples - 1);
                n += surfaceOver(top + (alongX ? V3f(along, 0, across) : V3f(across, 0, along)));
            }
            return n;
        };
        const int alongX = std::max(under(true, -h), under(true, h));
        const int alongZ = std::max(under(false, -h), under(false, h));
        // A tie keeps two sides: a wide overhang gives 5 against 5, a touched corner 1 against 1.
        // Surface over just one whole side along z gives 5 against 1, the 1 being the shared
        // corner, so all four print.
        all[size_t(c)] = alongZ > alongX;
    }
    return all;
}
