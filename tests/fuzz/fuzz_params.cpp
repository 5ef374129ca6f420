// Reads arbitrary bytes as a parameter file, a preset collection and a raft table. A parameter file the checks pass
// must load with every whole-number setting as written, and the record's own JSON must read back to the same record. A
// raft table that is not refused must hold only rows that print as they say.
#include "slicer/model/presets.h"
#include "slicer/model/rafttable.h"
#include "slicer/model/slicerparams.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace {

void checkParameters(const QByteArray &text)
{
    const QString fault = parameterValueFault(text);
    SlicerParams p;
    p.fromJson(text);
    const QByteArray json = p.toJson();
    SlicerParams again;
    again.fromJson(json);
    if (again.toJson() != json || !parameterValueFault(json).isEmpty())
        std::abort();
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!fault.isEmpty() || !doc.isObject())
        return;
    const QJsonObject obj = doc.object();
    for (const SlicerParamInfo &info : slicerParamTable) {
        const QJsonValue v = obj.value(QLatin1String(info.key));
        if (!v.isDouble() || (info.kind != ParamKind::Integer && info.kind != ParamKind::Choice))
            continue;
        info.visit(p, [&](const auto &field) {
            if constexpr (std::is_same_v<std::decay_t<decltype(field)>, int>)
                if (std::fabs(v.toDouble()) < 16777216 && double(field) != v.toDouble())
                    std::abort();
        });
    }
}

void checkRaftTable(const QByteArray &text)
{
    const RaftTable table = readRaftTable(text);
    if (!table.fault.isEmpty())
        return;
    bool prints = false, gapBelow = false;
    for (const RaftRow &row : table.rows) {
        if (row.type < 0 || row.type > 3 || !(row.height >= 0.03f && row.height <= 3.0f) ||
            !(row.density >= 0.001f && row.density <= 1.0f) || row.type * row.density > 1.0001f ||
            !(row.angle >= -360 && row.angle <= 360) || !row.fault.isEmpty())
            std::abort();
        // No raft layer prints over a gap.
        if (row.type > 0 && gapBelow)
            std::abort();
        gapBelow = gapBelow || row.type == 0;
        prints = prints || row.type > 0;
    }
    if (!prints)
        std::abort();
}

void checkPresets(const QByteArray &text)
{
    SlicerPresets presets;
    presets.fromJson(text);
    // Each stored text is a parameter file of its own; the bytes checked above stand for one.
    for (const QString &name : presets.names()) {
        SlicerParams p;
        presets.presetFault(name);
        presets.loadPreset(name, p);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    checkParameters(bytes);
    checkRaftTable(bytes);
    checkPresets(bytes);
    return 0;
}
