#include "slicer/editor/printhandoff.h"

#include "common/files.h"
#include "common/ipc.h"
#include "slicer/editor/gcodenames.h"

#include <QProcess>
#include <QStringList>

namespace {

const char hostName[] = "Vantor";
const int maxTempNumber = 999;
// A file name holds at most 255 bytes; around the name go "temp_" and "(999).gco".
const int maxNameBytes = 255 - 5 - 9;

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
    const QString base = folder + "temp_" + fileNamePart(name, maxNameBytes);
    QString path = base + ".gco";
    for (int n = 1; n <= maxTempNumber && exists(path); ++n)
        path = base + QString("(%1).gco").arg(n);
    return path;
}

bool VantorHost::handOver(const QString &file, QString &refusal)
{
    IpcHandOff answer;
    const bool running = ipc_handOverToRunningInstance(hostName, file, &answer);
    // A file that waits for the person's choice in the host is there in front of them: only a refusal is said.
    refusal = answer.fate == IpcHandOff::Fate::Refused ? answer.text : QString();
    return running;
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
    QString refusal;
    if (!host.handOver(file, refusal))
        return host.start(file);
    // A host that is closing takes no file: said, or the person would wait for a print that never comes.
    return refusal;
}
