#pragma once
// The raft table (the RaftConfig setting) read into the layers it asks for, each row checked: a row the user
// typed that cannot print is refused by its number instead of being left out.
#include <QByteArray>
#include <QString>
#include <QVector>

// One layer of the raft, bottom first.
struct RaftRow
{
    int type;      // 0 an empty gap of its height, 1 parallel lines, 2 square grid, 3 triangle grid
    float height;  // mm, 0.03 to 3
    float density; // fraction of a solid layer in each family of lines
    float angle;   // degrees, -360 to 360
};

struct RaftTable
{
    QVector<RaftRow> rows;
    // Why the table cannot print, naming the first row that cannot ("RaftConfig row 2: LayerHeight \"50\" out of
    // range (0.03 to 3)"); empty when it can.
    QString fault;
};

// Reads the semicolon table. Rows are counted from 1 after the header line; blank rows (the one after a last line
// end among them) are left out. Type and LayerHeight must be given, FillDensity (0.1) and Angle (0) may be left
// out. A row whose families of lines together lay more than a solid layer (Type times FillDensity above 1) is
// refused, and so is a table without a row that prints (type 1 to 3).
RaftTable readRaftTable(const QByteArray &config);
