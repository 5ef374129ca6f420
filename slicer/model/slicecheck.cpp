#include "slicer/model/slicecheck.h"

#include "common/gcodesim.h"
#include "slicer/model/project.h"

#include <QStringList>

#include <algorithm>
#include <functional>
#include <map>

namespace {

// Millimetres to the hundredth, as a user reads a length, without trailing zeros: "25", "0.56", "63.07".
QString millimetres(float v)
{
    QString text = QString::number(double(v), 'f', 2);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text;
}

QString volumeText(const WorkArea &area)
{
    return sizeText(area.width, area.depth, area.height) + " build volume";
}

// The sides of the build volume that a box passes and by how much ("25 mm beyond the left side"). The bed's
// centre is the world origin, X runs to the right, Z to the front, Y up from the bed. Less than the G-code's
// resolution counts as exactly at the edge, which fits.
QStringList beyondVolume(const Box3f &box, const WorkArea &area)
{
    const float halfWidth = area.width / 2, halfDepth = area.depth / 2;
    const struct
    {
        float excess; // mm
        const char *side;
    } sides[] = {
        {-halfWidth - box.min.x, "the left side"}, {box.max.x - halfWidth, "the right side"},
        {-halfDepth - box.min.z, "the back"},      {box.max.z - halfDepth, "the front"},
        {box.max.y - area.height, "the top"},
    };
    QStringList passed;
    for (const auto &s : sides)
        if (s.excess >= 0.001f)
            passed << QString("%1 mm beyond %2").arg(millimetres(std::max(s.excess, 0.01f)), s.side);
    return passed;
}

// An object by its name in the list, or by its place there when it has none.
QString objectLabel(const Obj &o, int i)
{
    return o.displayName.isEmpty() ? QString("object %1").arg(i + 1) : o.displayName;
}

Box3f meshBox(const QVector<Face> &faces)
{
    Box3f box(faces.first().a, faces.first().a);
    for (const Face &f : faces)
        box = Box3f(minV3f(box.min, minV3f(f.a, minV3f(f.b, f.c))), maxV3f(box.max, maxV3f(f.a, maxV3f(f.b, f.c))));
    return box;
}

// Calls visit(before, after, end) for each move that extrudes along X or Y, in program order, until it returns
// false; end is the offset in the program just past the move's command.
void forEachExtrudingMove(const QByteArray &gcode,
                          const std::function<bool(const GCodeRecord &, const GCodeRecord &, int)> &visit)
{
    GCodeParser parser;
    parser.text = gcode.constData();
    const char *cursor = gcode.constData();
    while (*cursor) {
        const GCodeRecord before = parser.rec;
        parser.parseCommand(&cursor);
        const GCodeRecord &after = parser.rec;
        if (!(after.e > before.e) || (after.x == before.x && after.y == before.y))
            continue;
        if (!visit(before, after, int(cursor - gcode.constData())))
            return;
    }
}

// The number of the writer's layer that holds the program's text at offset; -1 before the first layer.
int layerAt(const QByteArray &gcode, int offset)
{
    const QByteArray tag("\n; Layer #");
    const int at = gcode.lastIndexOf(tag, offset);
    if (at < 0)
        return -1;
    int layer = 0;
    for (int i = at + tag.size(); i < gcode.size() && gcode[i] >= '0' && gcode[i] <= '9'; ++i)
        layer = layer * 10 + (gcode[i] - '0');
    return layer;
}

} // namespace

QString sizeText(float width, float depth, float height)
{
    return QString("%1 x %2 x %3 mm").arg(millimetres(width), millimetres(depth), millimetres(height));
}

bool liesInVolume(const Box3f &box, const WorkArea &area)
{
    return beyondVolume(box, area).isEmpty();
}

void checkObjectsInVolume(Project &project, const WorkArea &area)
{
    // A print beyond the build volume drives the head into the frame: every object and every support column must
    // lie within it, as the editor places and shows them. (A column far outside would also ask the slicer for a
    // raster that spans it.)
    QStringList lines;
    for (int i = 0; i < project.objects.size(); ++i) {
        Obj &o = project.objects[i];
        const QStringList passed = beyondVolume(o.boundingBox(), area);
        if (!passed.isEmpty())
            lines << QString("%1 reaches %2 of the %3").arg(objectLabel(o, i), passed.join(" and "), volumeText(area));
    }
    const int objectsOutside = lines.size();
    if (objectsOutside)
        lines << QString("%1 of %2 objects reach beyond the build volume")
                     .arg(objectsOutside)
                     .arg(project.objects.size());
    int columnsOutside = 0;
    for (int i = 0; i < project.supports.size(); ++i) {
        const SupportBar &bar = project.supports[i];
        if (bar.mesh.faces.isEmpty())
            continue;
        const QStringList passed = beyondVolume(meshBox(bar.mesh.faces), area);
        if (passed.isEmpty())
            continue;
        ++columnsOutside;
        lines
            << QString("support column %1 reaches %2 of the %3").arg(i + 1).arg(passed.join(" and "), volumeText(area));
    }
    if (columnsOutside)
        lines << QString("%1 of %2 support columns reach beyond the build volume")
                     .arg(columnsOutside)
                     .arg(project.supports.size());
    if (!lines.isEmpty())
        throw lines.join('\n');
}

void checkPrintedVolume(const QByteArray &gcode, const WorkArea &area)
{
    // The skirt and the brim run around the objects, the raft under and beyond them, so objects that fit can
    // still send the head past the edge of the bed. Only extruding moves count: travel may leave the volume by
    // design (the layer start points of LayerStartPos lie far outside).
    const M44f toScene = area.machineMatrix();
    std::map<int, Box3f> reach; // world mm, by segment type
    forEachExtrudingMove(gcode, [&](const GCodeRecord &before, const GCodeRecord &after, int) {
        const V3f a = toScene.transformPoint(V3f(before.x, before.z, before.y));
        const V3f b = toScene.transformPoint(V3f(after.x, after.z, after.y));
        const auto found = reach.find(after.segType);
        if (found == reach.end())
            reach.emplace(after.segType, Box3f(minV3f(a, b), maxV3f(a, b)));
        else
            found->second = Box3f(minV3f(found->second.min, minV3f(a, b)), maxV3f(found->second.max, maxV3f(a, b)));
        return true;
    });
    QStringList lines;
    for (const auto &r : reach) {
        const QStringList passed = beyondVolume(r.second, area);
        if (!passed.isEmpty())
            lines << QString("the %1 paths reach %2 of the %3")
                         .arg(segTypeName(r.first), passed.join(" and "), volumeText(area));
    }
    if (lines.isEmpty())
        return;
    lines << "the printed paths reach beyond the build volume";
    throw lines.join('\n');
}

void checkExtrudes(const QByteArray &gcode, const QString &input)
{
    // The writer names the type of every path it writes; the header and footer of the parameters are the user's
    // own text and may well move with G1, so their moves say nothing about the layers. Open or flat surfaces, a
    // few stray triangles or a mesh beyond the sliced height give layers without a single extruding move. The
    // skirt, brim and raft follow the first layer's outline even where that outline is too thin for any path of
    // its own (a wall thinner than a line): printed alone they are no print of the model.
    const QByteArray tag("\n;segType:");
    for (int at = gcode.indexOf(tag); at >= 0; at = gcode.indexOf(tag, at + 1)) {
        const int begin = at + tag.size();
        int end = begin;
        while (end < gcode.size() && gcode[end] != '\r' && gcode[end] != '\n')
            ++end;
        const QByteArray type = gcode.mid(begin, end - begin);
        if (type != segTypeName(Skirt) && type != segTypeName(Raft))
            return;
    }
    throw QString("nothing to print: no layer of %1 holds a path to extrude").arg(input);
}

void checkFirstLayer(const QByteArray &gcode, const QString &input)
{
    // A model that meets the plate at points or edges alone (a tip, the ends of legs) has nothing to extrude
    // in its lowest layers, and the print would begin on air at the first layer that has. The skirt, brim and
    // raft follow the first layer's outline and carry nothing of the model above it; a support column down to
    // the plate does.
    forEachExtrudingMove(gcode, [&](const GCodeRecord &, const GCodeRecord &move, int end) {
        // The user's own start code (a purge line, say) comes before the head of the first layer.
        const int layer = layerAt(gcode, end);
        if (layer < 0 || move.segType == Skirt || move.segType == Raft)
            return true;
        if (layer > 0)
            throw QString("nothing to print on the first layer: the first layer of %1 that holds a path to extrude "
                          "lies at Z %2 mm: the model touches the plate only at points or edges, and would be printed "
                          "in mid-air")
                .arg(input, millimetres(move.z));
        return false;
    });
}

QByteArray sliceChecked(Project &project, SlicerParams params, WorkArea area, const SliceProgress &progress,
                        const QString &input)
{
    checkObjectsInVolume(project, area);
    QByteArray gcode;
    try {
        gcode = sliceProject(&project, &params, &area, progress);
    } catch (const char *error) {
        // The exact offsets need closed outlines. Where a mesh has holes, or loose faces meet the wrong way round (two
        // that both begin at one edge) the repair of the graph cannot close them, and its message alone tells the user
        // nothing about the model.
        if (!QByteArray(error).startsWith("StripeGraph::repairJoints()"))
            throw;
        throw QString(
            "the vector offsets cannot follow the outlines of %1: holes or loose faces of the mesh leave them "
            "open; the raster perimeters close them\n%2")
            .arg(input, QString::fromUtf8(error));
    }
    checkExtrudes(gcode, input);
    checkFirstLayer(gcode, input);
    checkPrintedVolume(gcode, area);
    return gcode;
}
