#pragma once
// What is painted over the rendered page of the 3D view: the G-code hover label, the colour legends, the print
// statistics, the G-code lines around the selected one, the rubber band and the overlay buttons. Everything
// is drawn with the painter's current font and no OpenGL.
#include "slicer/view/gcodecolor.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>
#include <Qt>

class GCodeModel;
class QPainter;
struct SelectedSegment;

// What one overlay paint reads of the view and the main window.
struct OverlayInput
{
    int width = 0; // the view in pixels
    int height = 0;
    int mode = 0; // EditMode; the G-code texts show in mode 6 only
    int tool = 0; // ToolMode; the rubber band shows while it is DragSelect
    QPoint mouse; // current mouse position
    QPoint press; // mouse position at the last press
    QString hoverLabel;
    QPoint hoverLabelPos;
    bool hoverLabelVisible = false; // the label's point lies in front of the camera
    bool lineCursor = false;
    bool viewStats = false;
    bool viewGCode = false;
    bool showLegend = false;
    ColorMode gcodeColoring = ColorMode::Type;
    int currentGCodeLine = 0;
    const GCodeModel *gcodeModel = nullptr;
    QString statsText; // the statistics box; none when empty
};

// The label lines of a G-code segment under the line cursor: position, and by what the move does its length,
// feed, extrusion per length or the retraction, joined by line feeds.
QString hoverLabelLines(const SelectedSegment &s);

// Paints the overlays and then the buttons. xOffset is where the current page was drawn while the workspace
// slides: the legend and the rubber band move with the page, the other texts stay.
void paintOverlay(QPainter &painter, int xOffset, const OverlayInput &in);

// One horizontal and one vertical flag from the first two letters of code: L, R, T, B in either case put the
// anchor at that side of the box; an axis no letter sets is centred, and a later letter of an axis wins.
Qt::Alignment alignmentFromCode(const QByteArray &code);
// Where drawTextBox puts the text: its measured box placed at the anchor by the code.
QRectF textBoxRect(QPainter &painter, int x, int y, const QByteArray &code, const QString &text);
// Text, possibly of several lines, placed at the anchor by the code, in the painter's pen; optionally with a
// dark shadow one pixel right and down and a translucent dark field 2 pixels beyond the text.
void drawTextBox(QPainter &painter, int x, int y, const QByteArray &code, const QString &text, bool shadow,
                 bool background);
// A white leader line up and right from the anchor, with the text on a dark field at its end.
void drawLeaderLabel(QPainter &painter, QPoint anchor, const QString &text);
// count colour fields of a heat palette row from minValue at the bottom to maxValue at the top, each labelled
// with its value, the title above and the unit below. An entry that present marks false (the lines have no
// colour near it) is drawn dark.
void drawColorScale(QPainter &painter, int paletteRow, int x, int y, int width, int rowHeight, float minValue,
                    float maxValue, int count, int decimals, const QString &title, const QString &unit,
                    bool logarithmic, const QVector<bool> &present = {});
// One labelled colour field per segment type, Unknown at the top and Travel at the bottom.
void drawTypeLegend(QPainter &painter, int x, int y, int width, int rowHeight);
// The legends' text colour on a field of that colour (0xRRGGBB): black or white, whichever contrasts more.
QRgb swatchTextColor(QRgb swatch);
// The painter's font, made smaller (to no less than 7 pixels) until each of texts fits in room.
QFont swatchFont(QPainter &painter, const QStringList &texts, const QSize &room);
