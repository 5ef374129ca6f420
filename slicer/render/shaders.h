#pragma once
// The shader programs, compiled from "<name>.vsh" and "<name>.fsh" on first use and cached by name.
#include <QString>

class QOpenGLShaderProgram;

// The linked program of that name. Sources are read with readResource (a file next to the program wins over the
// built-in one) and get "precision highp float;" put in front. A compile or link failure logs the program's log
// and throws "getShaderProgram() shader error. " + name; nothing is cached then, so the next call tries again.
// Needs the current context of the renderer.
QOpenGLShaderProgram &getShaderProgram(const QString &name);

// Deletes every cached program while their context is still current; the cache starts empty again.
void releaseShaderPrograms();
