#pragma once
// Where a program's widgets stand, for whoever drives its windows with real input from outside (the tests): X
// knows a window's place and size but nothing of the widgets inside it, and a click at a point taken on trust
// lands on whatever a late resize or another font put there.
//
// Off unless the environment names a folder in ORVANTI_LAYOUT_REPORT. Then every top-level window keeps a file
// "<X window id>.layout" in that folder, replaced whole (never half written) after its widgets were shown,
// hidden, moved or resized:
//   window <width> <height> <minimum width> <minimum height>
//   <path> <x> <y> <width> <height>
// one line per visible widget with an object name, in window coordinates; the path is the object names from the
// window down to the widget, joined by '/', the unnamed ones left out. A hidden window's file holds its window
// line alone.
#include <QList>
#include <QPair>
#include <QRect>
#include <QString>

class QWidget;

namespace layoutreport {

using Areas = QList<QPair<QString, QRect>>;

// Starts the report when the environment asks for it; call once, after the application object exists.
void startIfAsked();
// Whether the report runs (the environment asked for it).
bool enabled();
// Named areas that the widget paints itself (buttons drawn inside a view), in its own coordinates: reported as
// "<widget's path>/<name>" while the widget is visible. Call again when they change; cheap when they did not.
void setAreas(QWidget *widget, const Areas &areas);

} // namespace layoutreport
