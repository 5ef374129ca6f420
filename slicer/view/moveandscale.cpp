#include "slicer/view/glviewer.h"

void GlViewer::moveStep(ToolStep &) {}
void GlViewer::moveAxisStep(ToolStep &) {}
void GlViewer::scaleStep(ToolStep &) {}
void GlViewer::scaleAxisStep(ToolStep &) {}
