#pragma once
// A small table typed by the user: a header line of column names, then one line per row, cells separated
// by a separator. Cells are looked up by row and column name with a fallback.
#include <QString>
#include <QStringList>
#include <QVector>

class TextTable
{
public:
    TextTable(const QString &text, const QString &separator);

    // Lines after the header, empty lines included.
    int rowCount() const { return rows.size(); }
    QString cell(int row, const QString &column, const QString &fallback) const;
    // The cell read with the C locale; the fallback when the cell is missing or is no number.
    float getFloat(int row, const QString &column, float fallback) const;
    int getInt(int row, const QString &column, int fallback) const;

    QStringList header;
    // Each row has exactly as many cells as the header has names.
    QVector<QVector<QString>> rows;
};
