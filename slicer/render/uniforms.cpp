/*
 * Derives a draw's program and uniform values from the render state alone. Matrices multiply left
 * to right in the order they apply, so flipY stands last in the products that end in eye or clip
 * space, while the model matrix and its normals stay unflipped.
 */
#include "slicer/render/uniforms.h"

#include "slicer/render/glstate.h"

#include <cmath>

namespace {

// Negates y after everything else.
const M44f flipY = M44f::scaling(1, -1, 1);

QVector3D negatedY(const V3f &v)
{
    return QVector3D(v.x, -v.y, v.z);
}

} // namespace

QString glProgramName(const GLState &s, GLKind kind)
{
    switch (kind) {
    case GLKind::Phong:
        // The outside styles outrank the depth pass and the reflection map.
        if (s.outsideMode == 1)
            return QStringLiteral("Outside");
        if (s.outsideMode != 0)
            return QStringLiteral("OutsideCircular");
        // Depth wins over envMap, so usesEnvMap is false for a depth pass.
        return s.depthPass ? QStringLiteral("Phong_depth")
               : s.envMap  ? QStringLiteral("PhongEnv")
                           : QStringLiteral("Phong");
    case GLKind::GCode:
        return s.depthPass ? QStringLiteral("GCode_depth")
               : s.envMap  ? QStringLiteral("GCodeEnv")
                           : QStringLiteral("GCode");
    case GLKind::Ground:
        return QStringLiteral("Ground");
    case GLKind::PhongTex:
        return QStringLiteral("PhongTex");
    case GLKind::ColorUVTex:
        return QStringLiteral("ColorUVTex");
    case GLKind::Color2D:
        return QStringLiteral("Color2D");
    case GLKind::DepthFill:
        return QStringLiteral("DepthFill");
    }
    return QString();
}

bool usesEnvMap(const QString &program)
{
    return program == QLatin1String("PhongEnv") || program == QLatin1String("GCodeEnv");
}

GLUniforms glUniforms(const GLState &s, GLKind kind)
{
    GLUniforms u;
    const M44f mv = s.m * s.v;
    u.m = s.m.toQMatrix4x4();
    u.mv = (mv * flipY).toQMatrix4x4();
    u.mvp = (mv * s.p * flipY).toQMatrix4x4();
    u.tex = s.t.toQMatrix4x4();
    u.normalModel = s.m.toMatrix3x3();
    u.normalView = (s.v * flipY).toMatrix3x3();
    u.normal = (mv * flipY).toMatrix3x3();
    u.ecLightPos = negatedY(s.v.project(s.light));
    // The eye-space origin taken back through the inverse view is the camera's world position.
    u.wcCamPos = negatedY(s.v.inverted().project(V3f()));
    const float alpha = kind == GLKind::GCode ? 1.0f : s.alpha;
    // The low byte goes first: 0xFF8000 becomes (0, 0.502, 1), with red in z.
    u.color = QVector4D((s.color & 0xFF) / 255.0f, ((s.color >> 8) & 0xFF) / 255.0f, ((s.color >> 16) & 0xFF) / 255.0f,
                        alpha);
    // 60 degrees gives cos 0.5 - 1 = -0.5; at 0 or less the default of -100 stays.
    if (s.overhangAngle > 0)
        u.steepNormalY = float(std::cos(double(s.overhangAngle) * M_PI / 180.0)) - 1.0f;
    u.invWorkAreaSize = QVector3D(s.invWorkAreaSize.x, s.invWorkAreaSize.y, s.invWorkAreaSize.z);
    u.layerZ = s.layerZ;
    u.texCoord = QVector2D(s.layerZ, s.invWorkAreaSize.x);
    return u;
}
