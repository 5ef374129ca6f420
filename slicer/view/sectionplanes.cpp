/*
 * Turns up to three axis-aligned cuts into one box of removed space, stores them as JSON, and
 * slices that box at a layer's height, with the zero box and zero rectangle standing for no cut
 * throughout.
 */
#include "slicer/view/sectionplanes.h"

#include "common/utils.h"

#include <QJsonDocument>
#include <QJsonObject>

Box3f SectionPlanes::clipBox() const
{
    if (!enabled)
        return Box3f();
    // An axis without a plane keeps this whole span: side {-1, 0, 0} with pos[0] = 20 gives x from
    // 20 to 10000.
    Box3f box(V3f(-10000, -10000, -10000), V3f(10000, 10000, 10000));
    bool any = false;
    for (int a = 0; a < 3; ++a) {
        if (side[a] < 0)
            box.min[a] = pos[a];
        else if (side[a] > 0)
            box.max[a] = pos[a];
        any |= side[a] != 0;
    }
    // Without a plane the box is still the full span, which would cut everything away.
    return any ? box : Box3f();
}

QByteArray SectionPlanes::toJson() const
{
    QJsonObject o;
    o["enabled"] = enabled;
    for (int i = 0; i < 3; ++i) {
        o[QString("pos%1").arg(i)] = double(pos[i]);
        o[QString("side%1").arg(i)] = side[i];
    }
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

void SectionPlanes::fromJson(const QByteArray &json)
{
    *this = SectionPlanes();
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return;
    const QJsonObject o = doc.object();
    enabled = o["enabled"].toBool();
    for (int i = 0; i < 3; ++i) {
        pos[i] = float(o[QString("pos%1").arg(i)].toDouble());
        // Only the sign counts; the bound keeps a huge number from overflowing the integer conversion.
        side[i] = roundToInt(float(qBound(-1e9, o[QString("side%1").arg(i)].toDouble(), 1e9)));
    }
}

Box2f clipRectAtZ(const Box3f &clip, float z)
{
    // Both ends count as inside; the negated form makes a NaN z cut nothing.
    if (isZero(clip) || !(clip.min.z <= z && z <= clip.max.z))
        return Box2f();
    return Box2f(clip.min.x, clip.min.y, clip.max.x, clip.max.y);
}
