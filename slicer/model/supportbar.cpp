#include "slicer/model/supportbar.h"

#include <algorithm>
#include <cmath>

SupportBar::SupportBar(const V3f &a, const V3f &b, float diameter) : a(a), b(b), diameter(diameter)
{
    buildMesh();
}

void SupportBar::buildMesh()
{
    mesh.clear();
    mesh.supportStyle = true;
    const float h = diameter / 2;
    // The lower end is chosen by height, so swapping the ends gives the same column.
    const V3f lower = foot();
    const V3f upper = top();
    const float offsets[4][2] = {{h, h}, {h, -h}, {-h, -h}, {-h, h}};
    // The sides rise straight to the surface over the upper end and end there in a flat top: a layer cut between
    // the end and the surface prints where the sides below it do, where a cap narrowing to a point would print
    // its shrunken outline inside the column, over nothing.
    const float top = upper.y + (h < surfaceGap ? h : surfaceGap);
    V3f L[4], U[4];
    for (int k = 0; k < 4; ++k) {
        L[k] = V3f(lower.x + offsets[k][0], lower.y, lower.z + offsets[k][1]);
        U[k] = V3f(upper.x + offsets[k][0], top, upper.z + offsets[k][1]);
    }
    const V3f lowerApex(lower.x, lower.y - h, lower.z);
    const V3f upperApex(upper.x, top, upper.z);
    mesh.faces.reserve(16);
    for (int k = 0; k < 4; ++k) {
        const int m = (k + 1) % 4;
        mesh.faces.append(Face(L[k], L[m], U[k]));
        mesh.faces.append(Face(L[m], U[m], U[k]));
        mesh.faces.append(Face(lowerApex, L[m], L[k]));
        mesh.faces.append(Face(upperApex, U[k], U[m]));
    }
    slope = (std::fabs(upper.x - lower.x) + std::fabs(upper.z - lower.z)) / (upper.y - lower.y);
}

V3f SupportBar::axisAt(float y) const
{
    const V3f &upper = top(), &lower = foot();
    const float at = std::max(lower.y, std::min(upper.y, y));
    const float t = upper.y > lower.y ? (at - lower.y) / (upper.y - lower.y) : 1.0f;
    return lower + (upper - lower) * t;
}

namespace {

// How far past what the ends' pyramid and top reach an end's surface may lie: a layer's height, give or take rounding.
constexpr float endSlack = 0.2f;

} // namespace

SupportBar::HeadSamples SupportBar::headSamples(float diameter)
{
    const float q = 0.25f * diameter, reach = 0.5f * diameter + endSlack;
    return {{{0, 0, reach}, {q, 0, reach}, {-q, 0, reach}, {0, q, reach}, {0, -q, reach}}};
}

SupportBar::FootSamples SupportBar::footSamples(float diameter)
{
    const float h = 0.5f * diameter, edge = 0.49f * diameter;
    FootSamples samples;
    samples[0] = {0, 0, h + endSlack};
    size_t next = 1;
    for (float side : {-edge, 0.0f, edge})
        for (float across : {-edge, 0.0f, edge})
            if (side != 0 || across != 0)
                // The pyramid under the end reaches h at the middle and nothing at the rim.
                samples[next++] = {side, across, h - std::max(std::fabs(side), std::fabs(across)) + endSlack};
    return samples;
}
