#include "slicer/printhandoff.h"

#include "common/files.h"
#include "common/ipc.h"
#include "slicer/gcodenames.h"

#include <QProcess>
#include <QStringList>

namespace {

const char hostName[] = "Vantor";
const int maxTempNumber = 999;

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
    const QString base = folder + "temp_" + name;
    QString path = base + ".gco";
    for (int n = 1; n <= maxTempNumber && exists(path); ++n)
        path = base + QString("(%1).gco").arg(n);
    return path;
}

bool VantorHost::handOver(const QString &file)
{
    return ipc_handOverToRunningInstance(hostName, file);
}

void VantorHost::start(const QString &file)
{
    // The host's own start reads the file; whether it started is not ours to report.
    QProcess::startDetached(appDir() + hostName, {file}, appDir());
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
    if (!host.handOver(file))
        host.start(file);
    return QString();
}
