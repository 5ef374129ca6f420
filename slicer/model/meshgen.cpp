#include "slicer/model/meshgen.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

// A corner given Z up, as the printer sees it.
struct P
{
    double x, y, z;
};

// Builds a mesh from corners given Z up; the mesh itself is Y up, and the STL writer maps it back.
class MeshBuilder
{
public:
    // Counter-clockwise seen from outside.
    void tri(const P &a, const P &b, const P &c) { mesh.faces.append(Face(toMesh(a), toMesh(b), toMesh(c))); }
    // a, b, c, d counter-clockwise seen from outside.
    void quad(const P &a, const P &b, const P &c, const P &d)
    {
        tri(a, b, c);
        tri(a, c, d);
    }
    // Closed ring of corners, counter-clockwise seen from above, fanned from its centre: a cap seen from above
    // when up, else seen from below.
    void fan(const P &centre, const std::vector<P> &ring, bool up)
    {
        const size_t n = ring.size();
        for (size_t i = 0; i < n; ++i) {
            const P &a = ring[i], &b = ring[(i + 1) % n];
            if (up)
                tri(centre, a, b);
            else
                tri(centre, b, a);
        }
    }
    // The outward side band between two closed rings of equal size, both counter-clockwise seen from above;
    // bottom lies below top.
    void band(const std::vector<P> &bottom, const std::vector<P> &top)
    {
        const size_t n = bottom.size();
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            quad(bottom[i], bottom[j], top[j], top[i]);
        }
    }

    Faces mesh;

private:
    // (x, y, z) Z up is (x, z, -y) Y up: a rotation, so windings keep their sense.
    static V3f toMesh(const P &p) { return V3f(float(p.x), float(p.z), float(-p.y)); }
};

// Square ring of half-size h around (cx, cy) at height z, counter-clockwise from (+h, -h).
std::vector<P> square(double cx, double cy, double h, double z)
{
    return {{cx + h, cy - h, z}, {cx + h, cy + h, z}, {cx - h, cy + h, z}, {cx - h, cy - h, z}};
}

// A prism between two convex rings of equal size (a box, a tapered tower).
void prism(MeshBuilder &b, const std::vector<P> &bottom, const std::vector<P> &top)
{
    b.band(bottom, top);
    b.fan({0, 0, bottom[0].z}, bottom, false);
    b.fan({0, 0, top[0].z}, top, true);
}

} // namespace

namespace meshgen {

Faces cube()
{
    MeshBuilder b;
    prism(b, square(0, 0, 10, 0), square(0, 0, 10, 20));
    return b.mesh;
}

Faces tower()
{
    MeshBuilder b;
    prism(b, square(0, 0, 10, 0), square(0, 0, 7.5, 150));
    return b.mesh;
}

Faces sphere(int triangles)
{
    const int rings = std::max(3, int(std::lround(std::sqrt(triangles / 4.0))));
    const int segments = 2 * rings;
    const double r = 20;
    // grid[i][j]: latitude ring i (1 .. rings - 1 from the top), longitude j.
    std::vector<std::vector<P>> grid(rings + 1);
    for (int i = 1; i < rings; ++i) {
        const double theta = pi * i / rings;
        for (int j = 0; j < segments; ++j) {
            const double phi = 2 * pi * j / segments;
            grid[i].push_back(
                {r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi), r + r * std::cos(theta)});
        }
    }
    MeshBuilder b;
    b.fan({0, 0, 2 * r}, grid[1], true);
    for (int i = 1; i + 1 < rings; ++i)
        b.band(grid[i + 1], grid[i]);
    b.fan({0, 0, 0}, grid[rings - 1], false);
    return b.mesh;
}

Faces torus(int triangles)
{
    const int tube = std::max(3, int(std::lround(std::sqrt(triangles / 4.0))));
    const int around = 2 * tube;
    const double R = 30, r = 10;
    std::vector<std::vector<P>> grid(around);
    for (int i = 0; i < around; ++i) {
        const double u = 2 * pi * i / around;
        for (int j = 0; j < tube; ++j) {
            const double v = 2 * pi * j / tube;
            const double d = R + r * std::cos(v);
            grid[i].push_back({d * std::cos(u), d * std::sin(u), r + r * std::sin(v)});
        }
    }
    MeshBuilder b;
    for (int i = 0; i < around; ++i) {
        const std::vector<P> &g0 = grid[i], &g1 = grid[(i + 1) % around];
        for (int j = 0; j < tube; ++j) {
            const int k = (j + 1) % tube;
            // u runs counter-clockwise seen from above, v outward then up: (du, dv) is outward.
            b.quad(g0[j], g1[j], g1[k], g0[k]);
        }
    }
    return b.mesh;
}

Faces pegs()
{
    constexpr int grid = 10, sides = 32;
    const double pitch = 6, half = pitch / 2, pegR = 1.5, plate = 1, pegTop = plate + 10;
    const double x0 = -grid * pitch / 2;
    // Cell border lines, computed once so that neighbouring cells share their corners exactly.
    std::vector<double> lines(grid + 1);
    for (int i = 0; i <= grid; ++i)
        lines[i] = x0 + i * pitch;
    // The peg's corner k lies at angle k * 360 / sides; its partner on the cell border is the radial
    // projection onto the border. sides is a multiple of 8, so the border corners are among them.
    std::vector<double> along(sides / 8);
    for (int k = 0; k < sides / 8; ++k)
        along[k] = half * std::tan(2 * pi * k / sides);
    // Each border side starts at its corner (t = -q), which comes from the line table itself.
    const auto border = [&](int cx, int cy, int k, double z) {
        const double left = lines[cx], right = lines[cx + 1], bottom = lines[cy], top = lines[cy + 1];
        const double mx = (left + right) / 2, my = (bottom + top) / 2;
        const int q = sides / 8, s = (k + q) % sides, side = s / (2 * q), t = s % (2 * q) - q;
        const double off = t == -q ? 0 : t < 0 ? -along[-t] : along[t];
        switch (side) {
        case 0:
            return t == -q ? P{right, bottom, z} : P{right, my + off, z};
        case 1:
            return t == -q ? P{right, top, z} : P{mx - off, top, z};
        case 2:
            return t == -q ? P{left, top, z} : P{left, my - off, z};
        default:
            return t == -q ? P{left, bottom, z} : P{mx + off, bottom, z};
        }
    };
    MeshBuilder b;
    for (int cy = 0; cy < grid; ++cy) {
        for (int cx = 0; cx < grid; ++cx) {
            const double mx = (lines[cx] + lines[cx + 1]) / 2, my = (lines[cy] + lines[cy + 1]) / 2;
            std::vector<P> foot, head, top, floor;
            for (int k = 0; k < sides; ++k) {
                const double a = 2 * pi * k / sides;
                foot.push_back({mx + pegR * std::cos(a), my + pegR * std::sin(a), plate});
                head.push_back({foot.back().x, foot.back().y, pegTop});
                top.push_back(border(cx, cy, k, plate));
                floor.push_back(border(cx, cy, k, 0));
            }
            b.band(foot, head);
            b.fan({mx, my, pegTop}, head, true);
            // The plate's top around the peg: the ring between border and foot, seen from above.
            for (int k = 0; k < sides; ++k) {
                const int n = (k + 1) % sides;
                b.quad(top[k], top[n], foot[n], foot[k]);
            }
            b.fan({mx, my, 0}, floor, false);
            // The plate's edge, where this cell lies on the border of the grid.
            for (int k = 0; k < sides; ++k) {
                const int n = (k + 1) % sides;
                const bool outer = (floor[k].x == lines[grid] && floor[n].x == lines[grid] && cx == grid - 1) ||
                                   (floor[k].x == lines[0] && floor[n].x == lines[0] && cx == 0) ||
                                   (floor[k].y == lines[grid] && floor[n].y == lines[grid] && cy == grid - 1) ||
                                   (floor[k].y == lines[0] && floor[n].y == lines[0] && cy == 0);
                if (outer)
                    b.quad(floor[k], floor[n], top[n], top[k]);
            }
        }
    }
    return b.mesh;
}

Faces overhang()
{
    const double post = 5, slab = 30, postTop = 30, slabTop = 35;
    MeshBuilder b;
    const std::vector<P> foot = square(0, 0, post, 0), neck = square(0, 0, post, postTop);
    const std::vector<P> under = square(0, 0, slab, postTop), over = square(0, 0, slab, slabTop);
    b.fan({0, 0, 0}, foot, false);
    b.band(foot, neck);
    // The slab's underside: the ring between its rim and the post, seen from below.
    for (int i = 0; i < 4; ++i) {
        const int n = (i + 1) % 4;
        b.quad(under[i], neck[i], neck[n], under[n]);
    }
    b.band(under, over);
    b.fan({0, 0, slabTop}, over, true);
    return b.mesh;
}

Faces cylinder(int triangles)
{
    const int sides = triangles / 4;
    const auto rim = [&](int i, float y) {
        const double a = 2 * M_PI * double(i % sides) / sides;
        return V3f(float(15 * std::cos(a)), y, float(15 * std::sin(a)));
    };
    Faces m;
    for (int i = 0; i < sides; ++i) {
        const V3f a = rim(i, 0), b = rim(i + 1, 0), c = rim(i + 1, 40), d = rim(i, 40);
        m.faces << Face(a, c, b) << Face(a, d, c) << Face(V3f(0, 0, 0), a, b) << Face(V3f(0, 40, 0), c, d);
    }
    return m;
}

Faces soup(Faces mesh, float by)
{
    std::mt19937 random(1);
    std::uniform_real_distribution<float> jitter(-by, by);
    const auto moved = [&](const V3f &p) { return p + V3f(jitter(random), jitter(random), jitter(random)); };
    for (Face &f : mesh.faces)
        f = Face(moved(f.a), moved(f.b), moved(f.c));
    return mesh;
}

} // namespace meshgen
