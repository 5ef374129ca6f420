#include "slicer/view/glviewer.h"

void GlViewer::rotateStep(ToolStep &) {}
void GlViewer::rotateAxisStep(ToolStep &) {}
void GlViewer::dropPlaneStep(ToolStep &) {}
void GlViewer::applyDropPlane(float, const RayHit *) {}
