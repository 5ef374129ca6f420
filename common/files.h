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

// Whether following the symbolic links of path comes back on itself (or takes more steps than the system
// follows): the path leads to no file, as a missing one does, but the user is told what it is.
bool isLinkLoop(const QString &path);
// How a refusal says it: "\"path\" is a loop of symbolic links that leads to no file".
QString linkLoopText(const QString &path);

// Whole file; a missing file gives an empty array, or throws QString "File not found \"path\"" when required
// (linkLoopText for a loop of links).
QByteArray readFile(const QString &path, bool required = false);

// A document is held whole while it loads, most of them twice (the file and what it is converted to), and a
// QByteArray holds less than 2 GB.
constexpr qint64 maxDocumentBytes = qint64(1) << 30;

// How a reader of whole documents names what it reads and what it does with it in its refusals, and the largest
// file it takes.
struct DocumentReading
{
    QString kind;     // "GCode": "\"a.gcode\" is a folder, not a GCode file: ..."
    QString doneWord; // "printed": "... only regular files can be printed"
    QString doWord;   // "print": "\"a.gcode\" is too large to print: 3072 MB, at most 1024 MB"
    qint64 maxBytes = maxDocumentBytes;
};

// The bytes of a document: a program, a mesh, a project. Only a regular file is read, opened without blocking: a
// FIFO or a device would hold the program until someone writes to it (or for ever: /dev/zero) and a folder reads
// as nothing. Qt resources (":/...") are read as they are. Throws a QString message for a missing file ("File not
// found \"path\""), a loop of links (linkLoopText), one that is no regular file (naming what it is), one larger
// than maxBytes and one that cannot be read.
QByteArray readDocument(const QString &path, const DocumentReading &reading);

// Saves all bytes at the path and returns whether every byte got there; on failure *reason, when given, gets the
// system's reason ("No space left on device"). A regular file (new or existing) is saved atomically after the
// missing folders are made: a temporary file renamed over it, so on failure the old file stays as it was. A
// symbolic link is followed and its target saved; the link stays a link. An existing character device, FIFO
// or socket takes the bytes in place and stays what it is. A save removes the temporary files that earlier saves
// of the same target left behind when they were killed on the way: this user's regular files of that name
// pattern that no running save holds.
bool writeFile(const QString &path, const QByteArray &data, QString *reason = nullptr);

// Why writeFile could not save at path, found without writing anything: empty when it can (as far as the
// permissions and what stands there tell), else the reason it gives ("Permission denied", "Not a directory").
// For a program that works a long time before it saves: an output that cannot be written is refused at once.
QString writeFault(const QString &path);

// Whether two paths lead to one file once symbolic links are followed: the same path, a link to the other, a
// hard link. False when either does not exist.
bool isSameFile(const QString &a, const QString &b);

QString resourcePath(const QString &name, bool required = false);
QByteArray readResource(const QString &name, bool required = false);
