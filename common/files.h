#pragma once
// Files, folders, file-name pieces, resources. Folders are always text ending in "/".
#include <QByteArray>
#include <QString>

QString withTrailingSlash(const QString &path);
QString dataLocation(); // writable per-user data folder of the program
QString appDir();       // folder of the program's executable
QString tempDir();
QString folderOf(const QString &path);

QString appName();
QString fileNameOf(const QString &path);
QString dotSuffix(const QString &path);
QString changeSuffix(const QString &name, const QString &suffix);
bool hasSuffixIn(const QString &path, const QString &list);
bool fileExists(const QString &path);
bool removeFile(const QString &path);
bool mkpathFor(const QString &path);
QString commandLineArg(int i);

// Whole file; a missing file gives an empty array, or throws QString "File not found \"path\"" when required.
QByteArray readFile(const QString &path, bool required = false);
// Creates the missing folders, then writes all bytes atomically (temporary file, then rename): on failure the
// old file stays as it was. Returns whether the file now holds exactly the data.
bool writeFile(const QString &path, const QByteArray &data);

QString resourcePath(const QString &name, bool required = false);
QByteArray readResource(const QString &name, bool required = false);
