#pragma once
// Small G-code programs for the view model tests, and a heat palette whose entries name their own row and
// column, so a colour tells which palette entry it came from.
#include "slicer/render/heatpal.h"
#include "slicer/view/gcodecolor.h"
#include "slicer/view/gcodemodel.h"

#include <QImage>
#include <QStringList>
#include <gtest/gtest.h>

#include <initializer_list>

namespace gcodeview {

// Entry (row, column) is 0xRRGGBB with red = row, green = column, blue 0x55.
inline void useLabelledPalette()
{
    QImage img(64, 9, QImage::Format_RGB32);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 64; ++x)
            img.setPixel(x, y, qRgb(y, x, 0x55));
    gcodeHeatPal().load(img);
}

inline int paletteRowOf(uint32_t color)
{
    return int(color >> 16);
}

inline int paletteColumnOf(uint32_t color)
{
    return int((color >> 8) & 0xFF);
}

// The lines joined by LF, with a final LF.
inline QByteArray program(std::initializer_list<const char *> lines)
{
    QByteArray text;
    for (const char *l : lines)
        text += QByteArray(l) + '\n';
    return text;
}

// A model holding the whole program, complete.
inline void load(GCodeModel &m, const QByteArray &text)
{
    m.reset(Box3f());
    m.appendText(text);
    m.setComplete();
}

// Every run of every part of every layer, as (first, last) record pairs.
inline QVector<RecordRange> allRuns(const GCodeModel &m)
{
    QVector<RecordRange> runs;
    for (int i = 0; i < m.layerCount(); ++i)
        for (const GCodeLayerPart &part : m.layer(i).parts)
            runs += part.ranges;
    return runs;
}

// Whether some run draws the move from record a to record a + 1.
inline bool drawsMove(const GCodeModel &m, int a)
{
    for (const RecordRange &r : allRuns(m))
        if (r.first <= a && a < r.last)
            return true;
    return false;
}

// Tests of the view model share the labelled palette: without it the model would read the built-in image.
class GCodeViewTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { useLabelledPalette(); }
};

} // namespace gcodeview
