#include "common/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

QString withTrailingSlash(const QString &path)
{
    return path.endsWith('/') ? path : path + '/';
}

QString dataLocation()
{
    return withTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString appDir()
{
    return withTrailingSlash(QCoreApplication::applicationDirPath());
}

QString tempDir()
{
    return withTrailingSlash(QDir::tempPath());
}

QString folderOf(const QString &path)
{
    return withTrailingSlash(QFileInfo(path).path());
}

QString appName()
{
    // Also the name of the program's local server, so it must not change while the program runs.
    static const QString name = QCoreApplication::applicationName();
    return name;
}

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString dotSuffix(const QString &path)
{
    if (!path.contains('.'))
        return QString();
    return '.' + QFileInfo(path).suffix();
}

QString changeSuffix(const QString &name, const QString &suffix)
{
    QString result = QFileInfo(name).completeBaseName();
    if (!suffix.isEmpty() && !suffix.startsWith('.'))
        result += '.';
    result += suffix;
    return name.contains('/') ? "./" + result : result;
}

bool hasSuffixIn(const QString &path, const QString &list)
{
    const QString suffix = dotSuffix(path);
    const QStringList items = list.split('|');
    for (const QString &item : items) {
        if (QString::compare(suffix, dotSuffix(item), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool fileExists(const QString &path)
{
    return QFile::exists(path);
}

bool removeFile(const QString &path)
{
    return QFile::remove(path);
}

bool mkpathFor(const QString &path)
{
    return QDir().mkpath(QFileInfo(path).absolutePath());
}

QString commandLineArg(int i)
{
    return QCoreApplication::arguments().value(i);
}

QByteArray readFile(const QString &path, bool required)
{
    if (!QFile::exists(path)) {
        if (required)
            throw QString("File not found \"%1\"").arg(path);
        return QByteArray();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    if (!mkpathFor(path))
        return false;
    // QSaveFile writes a temporary file beside the target and renames it over the target only when every
    // byte got there, so a full disk or a broken write leaves the old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Small writes only reach the write buffer, and commit() ignores a failed flush of it: flush here.
    if (file.write(data) != data.size() || !file.flush())
        return false; // the temporary file goes with the QSaveFile
    return file.commit();
}

QString resourcePath(const QString &name, bool required)
{
    // A file next to the program overrides the built-in resource of the same name.
    const QString local = appDir() + name;
    if (QFile::exists(local))
        return local;
    const QString builtIn = ":/res/" + name;
    if (required && !QFile::exists(builtIn))
        throw QString("Resouce not found: ") + builtIn;
    return builtIn;
}

QByteArray readResource(const QString &name, bool required)
{
    return readFile(resourcePath(name, required), true);
}
