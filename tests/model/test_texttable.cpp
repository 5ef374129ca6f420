/*
 * Checks how TextTable turns delimited text into a header and rows of cells, and how its lookups
 * read them. The tests build tables from literals, then query them by row, column name and
 * fallback. A typed getter returns the fallback both for a cell that can't be found and for one
 * whose text doesn't convert, whereas cell() returns an existing cell's text even when it is
 * empty.
 */
#include "slicer/model/texttable.h"

#include <gtest/gtest.h>

namespace test_texttable {

TEST(TextTable, ReadsCellsByColumnName)
{
    // Padding around names and cells and the \r before a line end must both go, or "Angle" and
    // "LayerHeight" would not match as names.
    const TextTable t(QStringLiteral(" Angle ;Type; LayerHeight\r\n 45 ; 3 ;0.4 \r\n0;1\n"), QStringLiteral(";"));
    EXPECT_EQ(t.header, QStringList({"Angle", "Type", "LayerHeight"}));
    ASSERT_EQ(t.rowCount(), 3); // the empty line after the last line end is a row too
    EXPECT_EQ(t.getInt(0, "Type", -1), 3);
    EXPECT_EQ(t.getFloat(0, "Angle", -1), 45.0f);
    EXPECT_EQ(t.getFloat(0, "LayerHeight", -1), 0.4f);
    EXPECT_EQ(t.getInt(1, "Type", -1), 1);
    // A row that stops early leaves its remaining cells empty.
    EXPECT_EQ(t.cell(1, "LayerHeight", "fb"), QString());
    EXPECT_EQ(t.getFloat(1, "LayerHeight", 0.25f), 0.25f);
    // The last row comes from an empty line, so no column has a number and 7 comes back for all
    // three.
    for (int column = 0; column < 3; ++column)
        EXPECT_EQ(t.getFloat(2, t.header[column], 7.0f), 7.0f);
}

TEST(TextTable, FallbacksForWhatIsNotThere)
{
    const TextTable t(QStringLiteral("Type;LayerHeight;Type\n3.0;0,4;5;9;9\n"), QStringLiteral(";"));
    ASSERT_EQ(t.rows[0].size(), 3);         // cells beyond the header are dropped
    EXPECT_EQ(t.getInt(0, "Type", -1), -1); // 3.0 is no integer; the first "Type" wins
    EXPECT_EQ(t.getFloat(0, "Type", -1), 3.0f);
    EXPECT_EQ(t.getFloat(0, "LayerHeight", -1), -1.0f); // comma is no decimal mark
    EXPECT_EQ(t.getFloat(0, "layerheight", -1), -1.0f); // names are case-sensitive
    EXPECT_EQ(t.cell(-1, "Type", "fb"), QStringLiteral("fb"));
    // The text ends in a line end, so rows 0 and 1 exist and 2 is the first index past them.
    EXPECT_EQ(t.cell(2, "Type", "fb"), QStringLiteral("fb"));
    EXPECT_EQ(t.cell(0, "Angle", "fb"), QStringLiteral("fb"));

    // Even empty text has a first line, which becomes a header with one empty name and leaves
    // nothing for rows.
    const TextTable empty(QString(), QStringLiteral(";"));
    EXPECT_EQ(empty.header, QStringList({QString()}));
    EXPECT_EQ(empty.rowCount(), 0);
}

TEST(TextTable, ReadsTheDefaultRaftTable)
{
    const TextTable t(QStringLiteral("Type ; LayerHeight ; FillDensity ; Angle\n"
                                     "3       ;  0.4              ; 0.1            ; 45\n"
                                     "3       ;  0.4              ; 0.1            ; 0\n"
                                     "1       ;  0.1              ; 0.3           ; 20\n"
                                     "1       ;  0.1              ; 0.3           ; 90\n"),
                      QStringLiteral(";"));
    // Four data lines plus the empty one after the last line end; the loop below therefore stops
    // at 4.
    ASSERT_EQ(t.rowCount(), 5);
    const int types[] = {3, 3, 1, 1};
    const float heights[] = {0.4f, 0.4f, 0.1f, 0.1f};
    const float densities[] = {0.1f, 0.1f, 0.3f, 0.3f};
    const float angles[] = {45, 0, 20, 90};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(t.getInt(r, "Type", -1), types[r]);
        EXPECT_EQ(t.getFloat(r, "LayerHeight", -1), heights[r]);
        EXPECT_EQ(t.getFloat(r, "FillDensity", -1), densities[r]);
        EXPECT_EQ(t.getFloat(r, "Angle", -1), angles[r]);
    }
}

} // namespace test_texttable
