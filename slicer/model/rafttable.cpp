#include "slicer/model/rafttable.h"

#include "common/strnum.h"
#include "slicer/model/texttable.h"

#include <cmath>

namespace {

constexpr float minHeight = 0.03f, maxHeight = 3.0f;
constexpr float minDensity = 0.001f;
constexpr float maxAngle = 360;

// A row's cells read as numbers; the first cell that cannot be read or lies outside its range is the fault.
class RowReader
{
public:
    RowReader(const TextTable &table, int row) : table(table), row(row) {}

    // The cell as a number within lo .. hi; fallback when the cell is empty and a fallback is allowed.
    bool read(const char *column, float lo, float hi, float *value, const float *fallback = nullptr)
    {
        const QString text = table.cell(row, QLatin1String(column), QString());
        if (text.isEmpty()) {
            if (fallback) {
                *value = *fallback;
                return true;
            }
            return refuse(QString("%1 is empty").arg(QLatin1String(column)));
        }
        const QByteArray bytes = text.toUtf8();
        if (!parseFloat(bytes.constData(), bytes.constData() + bytes.size(), value))
            return refuse(QString("%1 %2").arg(QLatin1String(column), floatRefusal(bytes)));
        if (!(*value >= lo && *value <= hi))
            return refuse(
                QString("%1 \"%2\" out of range (%3 to %4)")
                    .arg(QLatin1String(column), text, QString::number(double(lo)), QString::number(double(hi))));
        return true;
    }

    bool whole(const char *column, float value)
    {
        return value == std::floor(value) ||
               refuse(QString("%1 \"%2\" is not a whole number")
                          .arg(QLatin1String(column), table.cell(row, QLatin1String(column), QString())));
    }

    bool refuse(const QString &why)
    {
        fault = QString("RaftConfig row %1: %2").arg(row + 1).arg(why);
        return false;
    }

    QString fault;

private:
    const TextTable &table;
    int row;
};

bool isBlank(const QVector<QString> &cells)
{
    for (const QString &cell : cells)
        if (!cell.isEmpty())
            return false;
    return true;
}

} // namespace

RaftTable readRaftTable(const QByteArray &config)
{
    RaftTable out;
    const TextTable table(QString::fromUtf8(config), QStringLiteral(";"));
    for (const char *column : {"Type", "LayerHeight"})
        if (!table.header.contains(QLatin1String(column))) {
            out.fault = QString("RaftConfig has no column %1").arg(QLatin1String(column));
            return out;
        }
    bool prints = false;
    for (int r = 0; r < table.rowCount(); ++r) {
        if (isBlank(table.rows[r]))
            continue;
        RowReader reader(table, r);
        const float defaultDensity = 0.1f, defaultAngle = 0;
        float type = 0;
        RaftRow row{};
        if (!reader.read("Type", 0, 3, &type) || !reader.whole("Type", type) ||
            !reader.read("LayerHeight", minHeight, maxHeight, &row.height) ||
            !reader.read("FillDensity", minDensity, 1, &row.density, &defaultDensity) ||
            !reader.read("Angle", -maxAngle, maxAngle, &row.angle, &defaultAngle)) {
            out.fault = reader.fault;
            return out;
        }
        row.type = int(type);
        // Each family of lines is spaced for the whole density, so a grid of n families lays n times it.
        if (row.type > 0 && row.type * row.density > 1.0001f) {
            reader.refuse(QString("FillDensity %1 with Type %2 lays %3 times a solid layer (at most %4)")
                              .arg(QString::number(double(row.density)))
                              .arg(row.type)
                              .arg(QString::number(double(row.type * row.density), 'g', 2))
                              .arg(QString::number(1.0 / row.type, 'g', 3)));
            out.fault = reader.fault;
            return out;
        }
        prints = prints || row.type > 0;
        out.rows.append(row);
    }
    if (!prints)
        out.fault = QStringLiteral("RaftConfig has no row that prints (Type 1, 2 or 3)");
    return out;
}
