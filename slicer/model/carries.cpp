// What holds up the first lines of a part.
#include "slicer/model/carries.h"

#include "slicer/model/supportbar.h"

#include <cmath>

LineRule lineRule(float lineWidth, float layerHeight)
{
    LineRule rule;
    rule.lineWidth = lineWidth;
    rule.reach = lineWidth;
    rule.layer = layerHeight;
    rule.rise = layerHeight;
    return rule;
}

bool columnCarries(const SupportBar &bar, const V2f &p, float y, const LineRule &rule)
{
    // The program writes heights to the thousandth.
    constexpr float rounding = 0.002f;
    const float under = y - rule.layer;
    // Negated as a whole, so that a height that is not a number is refused too.
    if (!(under >= bar.foot().y && under <= bar.top().y + SupportBar::surfaceGap + rounding))
        return false;
    const V3f at = bar.axisAt(under);
    const float h = 0.5f * bar.diameter;
    // p.y holds the plan's z. With a diameter of 4 and a reach of 0.4, a point 1.7 from the axis
    // in z passes and one at 1 fails, while x may differ by about 2.4.
    return std::fabs(p.x - at.x) <= h + rule.reach &&
           (std::fabs(p.y - (at.z - h)) <= rule.reach || std::fabs(p.y - (at.z + h)) <= rule.reach);
}
