#pragma once
// The main window's form handed out in parts: each controller gets the widgets it drives by their names on the
// form, and nothing else of it.
#include "slicer/editor/gcodepanelcontroller.h"
#include "slicer/editor/keyframeplayer.h"

namespace Ui {
class FrmMain;
}

GCodePanelWidgets gcodePanelWidgets(const Ui::FrmMain *ui);
KeyFramePlayerWidgets keyFramePlayerWidgets(const Ui::FrmMain *ui);
