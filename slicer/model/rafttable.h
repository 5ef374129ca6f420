#pragma once
// The raft table (the RaftConfig setting): a header line naming the columns, then one layer of the raft per line,
// bottom first, the cells separated by ";":
//
//     Type ; LayerHeight ; FillDensity ; Angle
//     3    ; 0.4         ; 0.1         ; 45
//
// The table is read once into its rows, each with the reason it cannot print. The slice prints the rows or refuses
// the table with its first fault; the settings dialog checks the table and explains it from the same reading and
// the same column list, so that what the dialog says and what the slice does cannot part.
#include <QByteArray>
#include <QString>
#include <QVector>

// One column of the table. The header may name the columns in any order; a row gives a cell for each name.
struct RaftColumn
{
    const char *name;
    const char *meaning; // for the user: what the cell holds and in which unit
    float minimum, maximum;
    bool wholeNumber;
    bool required;  // a row must give the cell; otherwise an empty cell takes the fallback
    float fallback; // of a column that is not required
};

// Type, LayerHeight, FillDensity and Angle, in the order of the default table.
extern const RaftColumn raftColumns[4];

// One line of the table below the header that is not blank: one layer of the raft, or an empty gap.
struct RaftRow
{
    int number = 0;    // counted from 1 after the header line, blank lines included
    int type = 0;      // 0 an empty gap of its height, 1 parallel lines, 2 square grid, 3 triangle grid
    float height = 0;  // mm
    float density = 0; // fraction of a solid layer in each family of lines
    float angle = 0;   // degrees
    QString fault;     // why the row cannot print ("LayerHeight \"50\" out of range (0.03 to 3)"); empty when it can
    bool prints() const { return fault.isEmpty() && type > 0; }
};

struct RaftTable
{
    // Every row that is not blank, in order, faulty ones included (their values are read up to the fault).
    QVector<RaftRow> rows;
    // Why the table cannot print, as the slice refuses it: the first faulty row by its number ("RaftConfig row 2:
    // LayerHeight \"50\" out of range (0.03 to 3)") or the table as a whole ("RaftConfig has no row that prints
    // (Type 1, 2 or 3)"); empty when it can.
    QString fault;
};

// The header that names every column in the order of raftColumns: "Type;LayerHeight;FillDensity;Angle".
QString raftHeader();
// What the cells hold, for the user, from raftColumns and the rules below: each column's name, meaning and range,
// then how much a grid may lay.
QString raftColumnsHelp();

// Reads the table. A row is refused when:
// - its cell count differs from the header's (a cell too many or too few shifts every cell after it);
// - a required cell is empty, a cell is not a number or lies outside its column's range, Type is not whole;
// - its families of lines together lay more than a solid layer (Type times FillDensity above 1: each family is
//   spaced for the whole density);
// - it is a gap (Type 0) below a row that prints: that raft layer would be printed over nothing. Gaps above the
//   last printing row separate raft and objects.
// The table is refused when a column Type or LayerHeight is missing or no row prints.
RaftTable readRaftTable(const QByteArray &config);
