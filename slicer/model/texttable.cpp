/*
 * Parses the text once into a header and rows of equal length; lookups then go by column name, the
 * numeric ones converting what cell() returns.
 */
#include "slicer/model/texttable.h"

TextTable::TextTable(const QString &text, const QString &separator)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &name : lines.first().trimmed().split(separator))
        header.append(name.trimmed());
    rows.reserve(lines.size() - 1);
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList parts = lines[i].trimmed().split(separator);
        QVector<QString> row(header.size());
        for (int c = 0; c < header.size() && c < parts.size(); ++c)
            row[c] = parts[c].trimmed();
        rows.append(row);
    }
}

QString TextTable::cell(int row, const QString &column, const QString &fallback) const
{
    if (row < 0 || row >= rows.size())
        return fallback;
    const int c = header.indexOf(column);
    // A cell that exists but is empty comes back empty, not as the fallback.
    return c < 0 ? fallback : rows[row][c];
}

float TextTable::getFloat(int row, const QString &column, float fallback) const
{
    bool ok = false;
    const float v = cell(row, column, QString()).toFloat(&ok);
    return ok ? v : fallback;
}

int TextTable::getInt(int row, const QString &column, int fallback) const
{
    bool ok = false;
    // Whole decimal numbers only: 010 reads as 10, while 2.5 gives the fallback.
    const int v = cell(row, column, QString()).toInt(&ok, 10);
    return ok ? v : fallback;
}
