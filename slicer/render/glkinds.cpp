/*
 * Turns a list's kind and the global render state into a bound shader program with its uniforms
 * set, then draws. The drawPass overrides only name their kind; drawKind does the work and ends in
 * the base class's drawPass, which uses the program stored here.
 */
#include "slicer/render/gllist.h"
#include "slicer/render/glstate.h"
#include "slicer/render/shaders.h"
#include "slicer/render/uniforms.h"

#include <QOpenGLShaderProgram>

void GLList::drawKind(GLKind kind)
{
    // The name depends on the state as well as on the kind, so the program is chosen anew at each
    // pass.
    const QString name = glProgramName(glState, kind);
    program = &getShaderProgram(name);
    program->bind();
    const bool env = usesEnvMap(name);
    if (env)
        glState.bindTexture(0, glState.envTexture, true, false);
    // Every uniform is set: a program ignores those it does not have.
    const GLUniforms u = glUniforms(glState, kind);
    program->setUniformValue("m_matrix", u.m);
    program->setUniformValue("mv_matrix", u.mv);
    program->setUniformValue("mvp_matrix", u.mvp);
    program->setUniformValue("tex_matrix", u.tex);
    program->setUniformValue("normal_model_matrix", u.normalModel);
    program->setUniformValue("normal_view_matrix", u.normalView);
    program->setUniformValue("normal_matrix", u.normal);
    program->setUniformValue("ec_light_pos", u.ecLightPos);
    program->setUniformValue("wc_cam_pos", u.wcCamPos);
    program->setUniformValue("u_color", u.color);
    program->setUniformValue("steepNormalY", u.steepNormalY);
    program->setUniformValue("invWorkAreaSize", u.invWorkAreaSize);
    program->setUniformValue("layerZ", u.layerZ);
    program->setUniformValue("texCoord", u.texCoord);
    // A sampler takes a texture unit, not a texture: unit 0 holds the reflection map bound above
    // or what the caller bound there.
    program->setUniformValue("texture", 0);
    // The qualified name bypasses virtual dispatch; a plain drawPass() would return to the
    // override and recurse without end.
    GLList::drawPass();
    if (env)
        unBindTex(0);
}

void GLList_Phong::drawPass()
{
    drawKind(GLKind::Phong);
}

void GLList_GCode::drawPass()
{
    drawKind(GLKind::GCode);
}

void GLList_Ground::drawPass()
{
    drawKind(GLKind::Ground);
}

void GLList_PhongTex::drawPass()
{
    drawKind(GLKind::PhongTex);
}

void GLList_ColorUVTex::drawPass()
{
    drawKind(GLKind::ColorUVTex);
}

void GLList_Color2D::drawPass()
{
    drawKind(GLKind::Color2D);
}

void GLList_DepthFill::drawPass()
{
    drawKind(GLKind::DepthFill);
}
