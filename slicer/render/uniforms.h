#pragma once
// What a render list kind draws with: its program's name and the uniform values, both pure functions of the
// render state, so they can be checked without GL.
#include <QGenericMatrix>
#include <QMatrix4x4>
#include <QString>
#include <QVector2D>
#include <QVector3D>
#include <QVector4D>

class GLState;

enum class GLKind { Phong, GCode, Ground, PhongTex, ColorUVTex, Color2D, DepthFill };

// The uniforms of every program. Eye-space values and the camera position carry a negated y: the picture is drawn
// upside down so that the read-back comes out top row first.
struct GLUniforms
{
    QMatrix4x4 m, mv, mvp, tex;         // m_matrix, mv_matrix, mvp_matrix, tex_matrix
    QMatrix3x3 normalModel, normalView; // normal_model_matrix, normal_view_matrix
    QMatrix3x3 normal;                  // normal_matrix
    QVector3D ecLightPos, wcCamPos;     // ec_light_pos, wc_cam_pos
    QVector4D color;                    // u_color: red and blue exchanged, alpha
    float steepNormalY = -100.0f;       // below any normal's y: no overhang tint
    QVector3D invWorkAreaSize;
    float layerZ = 0;
    QVector2D texCoord; // the depth sampling's coordinate
};

// The program a kind draws with in this state.
QString glProgramName(const GLState &s, GLKind kind);
GLUniforms glUniforms(const GLState &s, GLKind kind);
// Whether the program samples the reflection map (bound to slot 0 around its draw).
bool usesEnvMap(const QString &program);
