#include "slicer/printhandoff.h"

#include "common/files.h"
#include "common/ipc.h"
#include "slicer/gcodenames.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

namespace {

const char hostName[] = "Vantor";
const int maxTempNumber = 999;
// A file name holds at most 255 bytes; around the name go "temp_" and "(999).gco", and writeFile first writes a
// sibling whose name adds "." and up to 7 characters.
const int maxNameBytes = 255 - 5 - 9 - 8;

// name as part of one file's name.
QString fileNamePart(const QString &name)
{
    // Every character takes at least one byte: what lies past maxNameBytes characters never fits.
    QString part = name.left(maxNameBytes);
    if (!part.isEmpty() && part.at(part.size() - 1).isHighSurrogate())
        part.chop(1); // half a character left by the cut
    part.replace(QLatin1Char('/'), QLatin1Char('_'));
    part.replace(QChar(0), QLatin1Char('_'));
    while (QFile::encodeName(part).size() > maxNameBytes) {
        const bool pair =
            part.size() >= 2 && part.at(part.size() - 1).isLowSurrogate() && part.at(part.size() - 2).isHighSurrogate();
        part.chop(pair ? 2 : 1);
    }
    return part;
}

} // namespace

PrintSource printSourceOf(const QString &label)
{
    if (label == QLatin1String(emptyGCodeLabel))
        return PrintSource::None;
    if (isUnsavedGCodeLabel(label))
        return PrintSource::Unsaved;
    return PrintSource::SavedFile;
}

QString tempPrintPath(const QString &folder, const QString &name, const std::function<bool(const QString &)> &exists)
{
    const QString base = folder + "temp_" + fileNamePart(name);
    QString path = base + ".gco";
    for (int n = 1; n <= maxTempNumber && exists(path); ++n)
        path = base + QString("(%1).gco").arg(n);
    return path;
}

bool VantorHost::handOver(const QString &file)
{
    return ipc_handOverToRunningInstance(hostName, file);
}

QString VantorHost::start(const QString &file)
{
    // The host's own start reads the file; what it makes of it is the host's to report.
    const QString program = appDir() + hostName;
    if (QProcess::startDetached(program, {file}, appDir()))
        return QString();
    return QString("Cannot start the printer host \"%1\".").arg(program);
}

QString handOverToHost(const PrintProgram &program, const QString &tempFolder, PrintHost &host)
{
    QString file;
    switch (printSourceOf(program.label)) {
    case PrintSource::None:
        break;
    case PrintSource::SavedFile:
        file = program.label;
        break;
    case PrintSource::Unsaved: {
        file = tempPrintPath(tempFolder, program.name, fileExists);
        QString reason;
        // A host given a file that is missing or half written would print something else than what is shown.
        if (!writeFile(file, program.text, &reason))
            return QString("Cannot write \"%1\": %2").arg(file, reason);
        break;
    }
    }
    // A Print that does nothing visible would leave the user waiting for a host that never comes.
    if (!host.handOver(file))
        return host.start(file);
    return QString();
}
