/*
 * Looks a program up by name in two parallel lists; on a miss it reads both sources, compiles,
 * links and appends the result, so later calls for that name cost only the search.
 */
#include "slicer/render/shaders.h"

#include "common/files.h"

#include <QDebug>
#include <QList>
#include <QOpenGLShaderProgram>

#include <memory>

namespace {

// Kept in step: shaderPrograms[i] is the program named shaderNames[i].
QList<QString> shaderNames;
QList<QOpenGLShaderProgram *> shaderPrograms;

} // namespace

QOpenGLShaderProgram &getShaderProgram(const QString &name)
{
    const int i = shaderNames.indexOf(name);
    if (i >= 0)
        return *shaderPrograms[i];

    const QByteArray precision = "precision highp float;\r\n";
    const QByteArray vertex = precision + readResource(name + ".vsh", true);
    const QByteArray fragment = precision + readResource(name + ".fsh", true);
    // Owned locally until the append, so the throw below deletes the failed program.
    auto program = std::make_unique<QOpenGLShaderProgram>();
    // All three steps run, so the log holds every complaint.
    bool ok = program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex);
    ok = program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) && ok;
    ok = program->link() && ok;
    if (!ok) {
        qDebug().noquote() << program->log();
        throw QString("getShaderProgram() shader error. ") + name;
    }
    shaderNames.append(name);
    shaderPrograms.append(program.release());
    return *shaderPrograms.last();
}

void releaseShaderPrograms()
{
    // Deletes the programs themselves: references handed out by getShaderProgram dangle from here
    // on and must be fetched again by name.
    qDeleteAll(shaderPrograms);
    shaderPrograms.clear();
    shaderNames.clear();
}
