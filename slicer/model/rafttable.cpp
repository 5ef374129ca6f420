/*
 * Turns the text of the raft table into checked rows, and builds the default header and the help
 * text from the same column descriptions. readRaftTable hands each line that is not blank to
 * readRow, which draws its cells one after another through a RowReader and then checks how much
 * the row lays. Gaps can be judged only against the other rows, so a pass from the last row to the
 * first follows once all are read. A final pass lifts the first row's fault to the table.
 */
#include "slicer/model/rafttable.h"

#include "common/strnum.h"
#include "slicer/model/texttable.h"

#include <QStringList>
#include <cmath>

const RaftColumn raftColumns[4] = {
    {"Type", "0 an empty gap, 1 parallel lines, 2 square grid, 3 triangle grid", 0, 3, true, true, 0},
    {"LayerHeight", "height of the raft layer, mm", 0.03f, 3, false, true, 0},
    {"FillDensity", "fraction of a solid layer that each family of lines lays (0.1 is 10 %)", 0.001f, 1, false, false,
     0.1f},
    {"Angle", "direction of the lines, degrees", -360, 360, false, false, 0},
};

namespace {

// Indexes into raftColumns, so both must keep the same order.
enum Column { TypeColumn, HeightColumn, DensityColumn, AngleColumn };

// Each family of lines is spaced for the whole density, so a grid of n families lays n times it. The margin lets
// 0.333 with a triangle grid and the like through.
constexpr float maxLaid = 1.0001f;

QString number(double value, int precision = 6)
{
    // Six digits hide the widening from float to double: 0.03f prints as 0.03, not 0.0299999993.
    return QString::number(value, 'g', precision);
}

// The cells of one row as numbers; the first cell that cannot be read or lies outside its range is the row's
// fault.
class RowReader
{
public:
    RowReader(const TextTable &table, int row) : table(table), row(row) {}

    bool read(Column c, float *value)
    {
        // The cell is found by its column's name, so the order in the header does not matter here.
        const RaftColumn &column = raftColumns[c];
        const QString name = QLatin1String(column.name);
        const QString text = table.cell(row, name, QString());
        if (text.isEmpty()) {
            if (!column.required) {
                *value = column.fallback;
                return true;
            }
            return refuse(QString("%1 is empty").arg(name));
        }
        const QByteArray bytes = text.toUtf8();
        if (!parseFloat(bytes.constData(), bytes.constData() + bytes.size(), value))
            return refuse(QString("%1 %2").arg(name, floatRefusal(bytes)));
        // Written as a negation so that a NaN, for which both comparisons are false, is refused as
        // well. The one call of arg fills all places at once, so a "%3" typed into the cell stays
        // as it is.
        if (!(*value >= column.minimum && *value <= column.maximum))
            return refuse(QString("%1 \"%2\" out of range (%3 to %4)")
                              .arg(name, text, number(double(column.minimum)), number(double(column.maximum))));
        if (column.wholeNumber && *value != std::floor(*value))
            return refuse(QString("%1 \"%2\" is not a whole number").arg(name, text));
        return true;
    }

    bool refuse(const QString &why)
    {
        fault = why;
        return false;
    }

    QString fault;

private:
    const TextTable &table;
    int row;
};

// Blank lines (the one after a last line end among them) hold no row.
bool isBlank(const QString &line)
{
    return line.trimmed().isEmpty();
}

RaftRow readRow(const TextTable &table, int r, int cells)
{
    RaftRow row;
    row.number = r + 1;
    RowReader reader(table, r);
    // A row of the wrong length keeps its zero values, as none of its cells is read.
    if (cells != table.header.size()) {
        row.fault = QString("%1 cells where the header names %2").arg(cells).arg(table.header.size());
        return row;
    }
    float type = 0;
    // The first cell refused ends the reading: "3;50;0.1;45" under the default header keeps type 3
    // and height 50, while density and angle stay 0.
    if (!reader.read(TypeColumn, &type) || !reader.read(HeightColumn, &row.height) ||
        !reader.read(DensityColumn, &row.density) || !reader.read(AngleColumn, &row.angle)) {
        row.fault = reader.fault;
        row.type = int(type);
        return row;
    }
    row.type = int(type);
    // Type doubles as the number of line families: type 3 at 0.4 lays 1.2 and is refused with "at
    // most 0.333", while 0.33334 lays 1.00002 and passes by the margin.
    const float laid = float(row.type) * row.density;
    if (row.type > 0 && laid > maxLaid)
        row.fault = QString("FillDensity %1 with Type %2 lays %3 times a solid layer (at most %4)")
                        .arg(number(double(row.density)))
                        .arg(row.type)
                        .arg(number(double(laid)))
                        .arg(number(1.0 / row.type, 3));
    return row;
}

} // namespace

QString raftHeader()
{
    QStringList names;
    for (const RaftColumn &c : raftColumns)
        names << QLatin1String(c.name);
    return names.join(';');
}

QString raftColumnsHelp()
{
    QStringList parts;
    for (const RaftColumn &c : raftColumns) {
        QString part = QString("%1: %2").arg(QLatin1String(c.name), QLatin1String(c.meaning));
        // The types are listed by number already.
        if (!c.wholeNumber)
            part += QString(" (%1 to %2)").arg(number(c.minimum), number(c.maximum));
        parts << part;
    }
    // Three digits round the margin away again: 1.0001 / 2 shows as 0.5 and 1.0001 / 3 as 0.333.
    return parts.join("; ") + QString(". The lines of a grid together lay at most a solid layer: FillDensity up to %1 "
                                      "for type 2, %2 for type 3")
                                  .arg(number(maxLaid / 2, 3), number(maxLaid / 3, 3));
}

RaftTable readRaftTable(const QByteArray &config)
{
    RaftTable out;
    const QString text = QString::fromUtf8(config);
    const QString separator = QStringLiteral(";");
    const TextTable table(text, separator);
    for (Column c : {TypeColumn, HeightColumn})
        if (!table.header.contains(QLatin1String(raftColumns[c].name))) {
            out.fault = QString("RaftConfig has no column %1").arg(QLatin1String(raftColumns[c].name));
            return out;
        }
    // The table pads a short row and drops the cells beyond the header: the count is taken from the line itself.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int r = 0; r < table.rowCount(); ++r) {
        const QString &line = lines[r + 1];
        if (!isBlank(line))
            out.rows.append(readRow(table, r, line.trimmed().split(separator).size()));
    }
    // A gap below a row that prints leaves that raft layer over nothing.
    int printingAbove = -1;
    // Rows run bottom first, so going down from the last one knows whether something prints above.
    // Types 3, 0, 1 make the middle row a fault; 3, 1, 0 pass, as nothing prints over the gap.
    for (int i = out.rows.size() - 1; i >= 0; --i) {
        RaftRow &row = out.rows[i];
        if (row.fault.isEmpty() && row.type == 0 && printingAbove >= 0)
            row.fault = QString("Type 0 leaves a gap of %1 mm under row %2, whose raft layer would print over nothing "
                                "(a gap belongs above the last row that prints)")
                            .arg(number(double(row.height)))
                            .arg(out.rows[printingAbove].number);
        // Asked after the gap check, and false for a faulty row, so a gap is not blamed for a row
        // that cannot print itself.
        if (row.prints())
            printingAbove = i;
    }
    bool prints = false;
    for (const RaftRow &row : out.rows) {
        if (!row.fault.isEmpty()) {
            // The fault goes in last, so that a "%1" quoted from a cell is not taken for a place
            // to fill. Later rows keep their own faults in out.rows.
            out.fault = QString("RaftConfig row %1: %2").arg(row.number).arg(row.fault);
            return out;
        }
        prints = prints || row.prints();
    }
    if (!prints)
        out.fault = QStringLiteral("RaftConfig has no row that prints (Type 1, 2 or 3)");
    return out;
}
