// stratel-slicerun: slices meshes or a project into a G-code file without the user interface. It is started by
// stratel-slice, which chooses the parallel runtime's wait policy first (see tools/slice.cpp).
//
//   stratel-slice MODEL... -o OUT.gcode [--params P.json] [--preset FILE.stsp] [--threads N] [--bed W,D,H]
//                 [--origin X,Z] [--supports SPACING,ANGLE] [--verbose]
//
// Meshes (STL, OBJ) are added and placed one after the other as the editor adds them; a project (.stprj)
// comes first and brings its objects and support columns. Parameters start from the defaults; a preset file
// and then a parameter file replace the settings they name. The build volume is the options dialog's default
// (250 x 200 x 200 mm, machine origin at the front left corner) unless --bed and --origin say otherwise.
// --supports replaces the columns by ones generated under every overhang, as the slicer dialogs do.
// Objects that reach beyond the build volume, prints whose extruded paths do (a skirt, brim or raft around
// objects near the edge), models whose slices hold nothing to extrude, and objects that would be printed in
// mid-air (named by their files), are refused.
// Progress goes to stderr, and with --verbose the timing table of the slicing steps. Any failure exits non-zero
// with the message and leaves the output path as it was.
#include "common/exceptiontext.h"
#include "common/files.h"
#include "common/perf.h"
#include "slicer/geometry/parallel.h"
#include "slicer/model/fileformats.h"
#include "slicer/model/gcodewriter.h"
#include "slicer/model/presets.h"
#include "slicer/model/project.h"
#include "slicer/model/slicecheck.h"
#include "slicer/model/slicerparams.h"
#include "slicer/model/workarea.h"
#include "tools/toolargs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStringList>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A failure to report: the message and the exit status.
struct Failure
{
    QString message;
    int status = 1;
    bool usage = false; // the message is the usage text, printed as it stands
};

[[noreturn]] void fail(const QString &message, int status = 1)
{
    throw Failure{message, status, false};
}

// With the models' suffixes from the file types (usage()), so that it lists what the command takes.
const char usageText[] =
    "usage: stratel-slice MODEL... -o OUT.gcode [--params P.json] [--preset FILE.stsp] [--threads N]\n"
    "                     [--bed W,D,H] [--origin X,Z] [--supports SPACING,ANGLE] [--verbose]\n"
    "  MODEL        mesh (%1), or one project (%2) first\n"
    "  --params     parameter JSON: the settings it names replace the defaults (and the preset's)\n"
    "  --preset     preset file: one parameter JSON object\n"
    "  --threads    worker threads (default: all processors)\n"
    "  --bed        build volume width, depth and height in mm (default 250,200,200)\n"
    "  --origin     machine origin on the bed in mm from the left and the back edge (default: front left,\n"
    "               0,DEPTH)\n"
    "  --supports   generate support columns under overhangs: spacing in mm (columns of that diameter\n"
    "               stand at twice that pitch) and the overhang angle in degrees (0 to 90)\n"
    "  --verbose    also the timing table of the slicing steps on standard error\n";

QString usage()
{
    return QString::fromLatin1(usageText).arg(suffixList(FileKind::Model), suffixList(FileKind::Project));
}

struct Options
{
    QStringList models;
    QString out;
    QString params;
    QString preset;
    int threads = 0;
    bool bedGiven = false;
    bool originGiven = false;
    bool supports = false;
    bool verbose = false;
    float supportSpacing = 0;
    float supportAngle = 0;
    WorkArea area;
};

// Comma-separated numbers, exactly count of them, each within lo .. hi.
QVector<float> numbers(const QString &option, const QString &text, int count, float lo, float hi)
{
    const QStringList parts = text.split(',');
    QVector<float> values;
    for (const QString &part : parts) {
        bool ok = false;
        const float v = part.trimmed().toFloat(&ok);
        if (!ok || !(v >= lo && v <= hi))
            break;
        values.append(v);
    }
    if (parts.size() != count || values.size() != count)
        fail(QString("%1 wants %2 comma-separated numbers from %3 to %4, not \"%5\"")
                 .arg(option)
                 .arg(count)
                 .arg(double(lo))
                 .arg(double(hi))
                 .arg(text),
             2);
    return values;
}

Options parseArguments(const QStringList &args)
{
    Options o;
    o.area = defaultWorkArea();
    QString origin;
    const QCommandLineOption out("o", "", "OUT"), params("params", "", "P"), preset("preset", "", "FILE"),
        threads("threads", "", "N"), bed("bed", "", "W,D,H"), originOption("origin", "", "X,Z"),
        supports("supports", "", "SPACING,ANGLE"), verbose("verbose"), help(QStringList{"h", "help"});
    QCommandLineParser parser;
    const ArgumentFault fault =
        parseToolArguments(parser, {out, params, preset, threads, bed, originOption, supports, verbose, help}, args);
    if (parser.isSet(help)) {
        std::fputs(qPrintable(usage()), stdout);
        std::exit(0);
    }
    if (fault.kind == ArgumentFault::MissingValue)
        fail(fault.argument + " wants a value", 2);
    if (fault.kind == ArgumentFault::UnknownOption)
        fail("unknown option " + fault.argument, 2);
    o.models = parser.positionalArguments();
    o.out = parser.value(out);
    o.params = parser.value(params);
    o.preset = parser.value(preset);
    if (parser.isSet(threads)) {
        const QString v = parser.value(threads);
        bool ok = false;
        o.threads = v.toInt(&ok);
        if (!ok || o.threads < 1 || o.threads > 1024)
            fail("--threads wants a number from 1 to 1024, not \"" + v + "\"", 2);
    }
    if (parser.isSet(bed)) {
        const QVector<float> v = numbers("--bed", parser.value(bed), 3, 10, 1000);
        o.area.width = v[0];
        o.area.depth = v[1];
        o.area.height = v[2];
    }
    origin = parser.value(originOption);
    o.originGiven = parser.isSet(originOption);
    if (parser.isSet(supports)) {
        const QVector<float> v = numbers("--supports", parser.value(supports), 2, 0, 90);
        if (v[0] < 0.1f)
            fail("--supports wants a spacing of at least 0.1 mm", 2);
        o.supports = true;
        o.supportSpacing = v[0];
        o.supportAngle = v[1];
    }
    o.verbose = parser.isSet(verbose);
    if (o.models.isEmpty() || o.out.isEmpty())
        throw Failure{usage(), 2, true};
    if (o.originGiven) {
        const QVector<float> v = numbers("--origin", origin, 2, 0, 1000);
        if (v[0] > o.area.width || v[1] > o.area.depth)
            fail(QString("--origin %1 lies outside the bed").arg(origin), 2);
        o.area.originX = v[0];
        o.area.originZ = v[1];
    } else {
        o.area.originX = 0;
        o.area.originZ = o.area.depth;
    }
    return o;
}

bool isProject(const QString &path)
{
    return isFileOfKind(path, FileKind::Project);
}

// Runs one load step; what it throws becomes a failure that names the file.
template<class Load> void loading(const QString &path, Load &&load)
{
    try {
        load();
    } catch (...) {
        fail(path + ": " + readableReason(exceptionText()));
    }
}

// Loads the models in order and returns what the user calls each object they bring: a mesh by its file as given,
// an object of a project by its name there (an empty entry).
QStringList loadModels(Project &project, const QStringList &models)
{
    QStringList names;
    for (int i = 0; i < models.size(); ++i) {
        const QString &path = models[i];
        const QFileInfo info(path);
        if (info.isDir())
            fail(path + ": a folder, not a model file");
        if (!info.exists())
            fail(isLinkLoop(path) ? linkLoopText(path) : path + ": no such file");
        if (isProject(path)) {
            if (i > 0)
                fail(path + ": a project must be the first and only project among the models", 2);
            loading(path, [&] { project.loadFromStr(readDocument(path, {"project", "read", "read"}), false); });
            while (names.size() < project.objects.size())
                names << QString();
        } else {
            QStringList warnings;
            loading(path, [&] { project.addObject(path, false, warnings); });
            names << path;
            for (const QString &warning : warnings)
                std::fprintf(stderr, "stratel-slice: warning: %s: %s\n", qPrintable(path), qPrintable(warning));
            project.arrangeLast();
        }
    }
    return names;
}

// The members of a parameter file, checked against the record's own JSON form: a member of the wrong type
// would be ignored without a word, so it is refused; an unknown member (a newer version's) only warns.
QJsonObject parameterFileMembers(const QString &path, const QJsonObject &known)
{
    const QByteArray text = readParameterFile(path);
    const QString jsonFault = parameterJsonFault(text);
    if (!jsonFault.isEmpty())
        fail(path + ": " + jsonFault);
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    const QString valueFault = parameterValueFault(text);
    if (!valueFault.isEmpty())
        fail(path + ": " + valueFault);
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const auto k = known.find(it.key());
        if (k == known.end()) {
            std::fprintf(stderr, "stratel-slice: %s: unknown parameter \"%s\" ignored\n", qPrintable(path),
                         qPrintable(it.key()));
            continue;
        }
        if (it.value().type() != k.value().type())
            fail(QString("%1: parameter \"%2\" has the wrong type (expected a %3)")
                     .arg(path, it.key(),
                          k.value().isBool() ? "boolean" : (k.value().isString() ? "string" : "number")));
    }
    return obj;
}

SlicerParams loadParameters(const Options &o)
{
    SlicerParams params;
    const QJsonObject known = QJsonDocument::fromJson(params.toJson()).object();
    QJsonObject merged;
    for (const QString &path : {o.preset, o.params}) {
        if (path.isEmpty())
            continue;
        const QJsonObject obj = parameterFileMembers(path, known);
        for (auto it = obj.begin(); it != obj.end(); ++it)
            merged.insert(it.key(), it.value());
    }
    params.fromJson(QJsonDocument(merged).toJson());
    const QString note = params.firstLayerExtraNote();
    if (!note.isEmpty())
        std::fprintf(stderr, "stratel-slice: warning: %s\n", qPrintable(note));
    return params;
}

[[noreturn]] void run(const QStringList &args)
{
    const Options o = parseArguments(args);
    const QString sameFile = outputIsInputFault(o.out, o.models + QStringList{o.preset, o.params});
    if (!sameFile.isEmpty())
        fail(sameFile, 2);
    // Looked at before the slicing, which may take minutes: an output that cannot be written is refused at once.
    const QString outputFault = writeFault(o.out);
    if (!outputFault.isEmpty())
        fail("cannot write " + o.out + ": " + outputFault);
    // The slicer writes its timing table to the debug log.
    if (!o.verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    if (o.threads > 0)
        setThreads(o.threads, QThread::NormalPriority);
    SlicerParams params = loadParameters(o);
    WorkArea area = o.area;
    Project project;
    const QStringList objectNames = loadModels(project, o.models);
    if (o.supports)
        project.generateSupports(supportOptions(o.supportSpacing, o.supportAngle, params, area), [] {});
    int lastPercent = -1;
    const QByteArray gcode = sliceChecked(
        project, params, area,
        [&](int percent, QByteArray) {
            if (percent != lastPercent)
                std::fprintf(stderr, "stratel-slice: %d%%\n", percent);
            lastPercent = percent;
        },
        o.models.join(", "), objectNames);
    for (const QString &note : sliceNotes(params, project.sliceBottom))
        std::fprintf(stderr, "stratel-slice: warning: %s\n", qPrintable(note));
    // The slicer's table named the steps of the cut; this one names those of the whole run, the cut one of them.
    if (o.verbose)
        std::fprintf(stderr, "stratel-slice: the steps of the whole run:\n%s", qPrintable(perfReport()));
    QString reason;
    if (!saveGCode(o.out, gcode, &reason))
        fail("cannot write " + o.out + ": " + reason);
    // The summary goes to standard output, unless the program itself went there (-o /dev/stdout).
    struct stat written, console;
    const bool toStdout = ::stat(QFile::encodeName(o.out).constData(), &written) == 0 &&
                          ::fstat(STDOUT_FILENO, &console) == 0 && written.st_dev == console.st_dev &&
                          written.st_ino == console.st_ino;
    std::fprintf(toStdout ? stderr : stdout, "%s: %d layers, %lld bytes\n", qPrintable(o.out),
                 int(project.layers.size()), static_cast<long long>(gcode.size()));
    // Everything is written and closed. Taking the project apart block by block (millions of them for a large
    // mesh) and joining the idle pool threads would only delay the exit: the system frees it all at once.
    std::fflush(nullptr);
    std::_Exit(0);
}

void report(const QString &message)
{
    for (const QString &line : message.split('\n'))
        std::fprintf(stderr, "stratel-slice: %s\n", qPrintable(line));
}

} // namespace

int main(int argc, char **argv)
{
    // The slice frees large buffers as it goes (the file's bytes, the mesh as read, the cut's scratch) and asks for
    // others as large soon after. Kept by the allocator rather than given back to the system, they are used again,
    // where each new one would be mapped in page by page (a fifth of the figurine's page faults).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    QCoreApplication app(argc, argv);
    try {
        run(app.arguments());
    } catch (const Failure &f) {
        if (f.usage)
            std::fputs(qPrintable(f.message), stderr);
        else
            report(f.message);
        return f.status;
    } catch (...) {
        // The slicer's refusals come as several lines: what passes the build volume where, then the verdict.
        report(exceptionText());
    }
    return 1;
}
