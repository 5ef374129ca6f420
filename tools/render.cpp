// stratel-render: draws meshes, a project or a G-code program the way the 3D view shows them, into a PNG.
//
//   stratel-render INPUT... -o OUT.png [--size WxH] [--mode 0|5|6] [--camera JSON] [--layer N] [--preview]
//
// The inputs are what the window opens, by the same file types (slicer/model/fileformats.h). Meshes are added and
// placed on the bed one after the other as the editor adds them; a project comes first. A G-code program stands
// alone and shows on the G-code page, every layer up to --layer (default: the last); an XCode stream shows as
// the G-code it converts to. The build volume and graphics options are the options dialog's
// defaults. --mode picks the page (0 objects, 5 supports, 6 G-code), --camera a camera in the settings' JSON
// form, --preview the hint preview of the slicer dialogs (G-code only). The view renders through OpenGL ES on
// an X server; without one, or on bad input, the command says why, exits non-zero and writes nothing.
#include "common/exceptiontext.h"
#include "common/files.h"
#include "common/leakcheck.h"
#include "common/uifont.h"
#include "common/xcode.h"
#include "resources/resources.h"
#include "slicer/model/fileformats.h"
#include "slicer/view/glviewer.h"
#include "slicer/view/plainhost.h"
#include "tools/toolargs.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// The inputs' suffixes come from the file types, so the text lists what the command takes.
QString usageText()
{
    return QString("usage: stratel-render INPUT... -o OUT.png [--size WxH] [--mode 0|5|6] [--camera JSON] [--layer N] "
                   "[--preview]\n"
                   "  INPUT      meshes (%1), one project (%2) first,\n"
                   "             or one G-code program alone (%3)\n"
                   "  --size     picture size in pixels (default 1280x800)\n"
                   "  --mode     0 objects, 5 supports, 6 G-code (default 6 for G-code, else 0)\n"
                   "  --camera   camera JSON as the settings store it (keys eye0..eye15, center0..center2, fovy)\n"
                   "  --layer    last G-code layer shown (default: the last one)\n"
                   "  --preview  the slicer dialogs' hint preview of the G-code: platform and layers on black\n")
        .arg(suffixList(FileKind::Model), suffixList(FileKind::Project), suffixList(FileKind::GCode));
}

struct Failure
{
    QString message;
    bool usage = false; // the message is the usage text, printed as it stands
    int status = 1;
};

[[noreturn]] void fail(const QString &message)
{
    throw Failure{message, false, 1};
}

[[noreturn]] void usage(const QString &why)
{
    throw Failure{why + "\n" + usageText(), true, 2};
}

struct Options
{
    QStringList inputs;
    QString out;
    QSize size = QSize(1280, 800);
    int mode = -1;
    QByteArray camera;
    int layer = -1;
    bool preview = false;
};

bool isGCode(const QString &path)
{
    return isFileOfKind(path, FileKind::GCode);
}

bool isProject(const QString &path)
{
    return isFileOfKind(path, FileKind::Project);
}

int intValue(const QString &text, const QString &option)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok)
        usage(option + ": not a whole number: " + text);
    return v;
}

Options parse(const QStringList &args)
{
    Options o;
    const QCommandLineOption out("o", "", "OUT"), size("size", "", "WxH"), mode("mode", "", "MODE"),
        camera("camera", "", "JSON"), layer("layer", "", "N"), preview("preview"), help(QStringList{"h", "help"});
    QCommandLineParser parser;
    const ArgumentFault fault = parseToolArguments(parser, {out, size, mode, camera, layer, preview, help}, args);
    if (parser.isSet(help))
        throw Failure{usageText(), true, 0};
    if (fault.kind == ArgumentFault::MissingValue)
        usage(fault.argument + " needs a value");
    if (fault.kind == ArgumentFault::UnknownOption)
        usage("unknown option " + fault.argument);
    o.inputs = parser.positionalArguments();
    o.out = parser.value(out);
    if (parser.isSet(size)) {
        const QStringList wh = parser.value(size).split('x');
        if (wh.size() != 2)
            usage("--size: WIDTHxHEIGHT expected");
        o.size = QSize(intValue(wh[0], "--size"), intValue(wh[1], "--size"));
        if (o.size.width() < 1 || o.size.height() < 1 || o.size.width() > 8192 || o.size.height() > 8192)
            usage("--size: 1 to 8192 pixels each way");
    }
    if (parser.isSet(mode)) {
        o.mode = intValue(parser.value(mode), "--mode");
        if (o.mode != EmSelect && o.mode != EmSupport && o.mode != EmGCode)
            usage("--mode: 0, 5 or 6");
    }
    if (parser.isSet(camera)) {
        o.camera = parser.value(camera).toUtf8();
        if (!QJsonDocument::fromJson(o.camera).isObject())
            usage("--camera: not a JSON object");
    }
    if (parser.isSet(layer)) {
        o.layer = intValue(parser.value(layer), "--layer");
        if (o.layer < 0)
            usage("--layer: a layer number, 0 or more");
    }
    o.preview = parser.isSet(preview);
    if (o.inputs.isEmpty())
        usage("no input");
    if (o.out.isEmpty())
        usage("no output (-o OUT.png)");
    const bool gcode = isGCode(o.inputs.first());
    if (gcode && o.inputs.size() > 1)
        usage("a G-code program is drawn alone");
    for (const QString &path : o.inputs.mid(1)) {
        if (isGCode(path))
            usage("a G-code program is drawn alone");
        if (isProject(path))
            usage(path + ": a project must come first");
    }
    if (o.mode < 0)
        o.mode = gcode ? EmGCode : EmSelect;
    if (o.preview && !gcode)
        usage("--preview draws G-code only");
    return o;
}

// What the loaders throw, with the file named.
template<class Load> void loading(const QString &path, Load &&load)
{
    const QFileInfo info(path);
    if (isLinkLoop(path))
        fail(linkLoopText(path));
    if (!info.isFile())
        fail(path + (info.exists() ? ": not a file" : ": no such file"));
    try {
        load();
    } catch (...) {
        fail(path + ": " + readableReason(exceptionText()));
    }
}

void loadInputs(const Options &o, Project &project, PlainViewHost &host)
{
    for (const QString &path : o.inputs) {
        if (isGCode(path)) {
            loading(path, [&] {
                host.gcodeModel.reset(Box3f());
                // One picture: the layers are built as they are drawn, a batch at a time on the threads, and
                // each is given back once drawn, so no more than a batch of tubes is held at once.
                host.gcodeModel.buildWhileLoading = false;
                host.gcodeModel.refreshBudgetMs = -1;
                host.gcodeModel.keepDrawnLayers = false;
                host.gcodeModel.loadText(processXCode(readDocument(path, {"GCode", "read", "read"})), {}, 1 << 20);
                host.gcodeModel.setComplete();
            });
            // What the window reports in a box once the program is loaded.
            if (!host.gcodeModel.errorText().isEmpty())
                std::fprintf(stderr, "stratel-render: warning: %s: %s\n", qPrintable(path),
                             qPrintable(host.gcodeModel.errorText()));
            if (host.gcodeModel.layerCount() == 0)
                fail(path + ": no layers in the program");
        } else if (isProject(path)) {
            loading(path, [&] { project.loadFromStr(readDocument(path, {"project", "read", "read"}), false); });
        } else {
            // What the loading took on trust (a text STL cut short, a size guessed as inches) is said, as
            // stratel-slice says it: the picture shows the model as taken.
            QStringList warnings;
            loading(path, [&] { project.addObject(path, true, warnings); });
            for (const QString &warning : warnings)
                std::fprintf(stderr, "stratel-render: warning: %s: %s\n", qPrintable(path), qPrintable(warning));
            project.arrangeLast();
        }
    }
    project.selectNone(); // a picture of the scene, not of an edit
    if (o.layer >= 0 && o.layer >= host.gcodeModel.layerCount())
        usage(QString("--layer: the program has %1 layers").arg(host.gcodeModel.layerCount()));
}

[[noreturn]] void cannotWrite(const QString &path, const QString &reason)
{
    fail(path + ": cannot write: " + reason);
}

// Saved as every user file is: a file atomically, a device or FIFO in place, a link's target.
void save(const QImage &img, const QString &path)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!img.save(&buffer, "PNG"))
        cannotWrite(path, "the picture cannot be encoded");
    QString reason;
    if (!writeFile(path, png, &reason))
        cannotWrite(path, reason);
}

int run(const QStringList &args)
{
    const Options o = parse(args);
    const QString sameFile = outputIsInputFault(o.out, o.inputs);
    if (!sameFile.isEmpty())
        throw Failure{sameFile, false, 2};
    // Looked at before anything is read or drawn, which takes seconds: an output that cannot be written is
    // refused at once.
    const QString fault = writeFault(o.out);
    if (!fault.isEmpty())
        cannotWrite(o.out, fault);
    PlainViewHost host;
    Project project;
    loadInputs(o, project, host);
    host.currentLayer = o.layer;

    GlViewer view;
    view.resize(o.size);
    view.frmMain = &host;
    view.project = &project;
    try {
        view.renderer.makeCurrent();
    } catch (...) {
        fail("no OpenGL ES 2.0 context: " + exceptionText());
    }
    if (!o.camera.isEmpty())
        view.camera.fromJson(o.camera);
    const int lastLayer = host.currentGCodeLayer();

    QImage img;
    if (o.preview) {
        Camera camera = view.camera;
        img = view.renderPreview(&host.gcodeModel, o.size.width(), o.size.height(), camera, nullptr, lastLayer, 11,
                                 V3f(), host.workArea());
    } else {
        view.setMode(EditMode(o.mode));
        workspace = o.mode == EmGCode ? 2 : o.mode == EmSupport ? 1 : 0;
        workspacePosition = float(workspace);
        view.animate(1.0f);
        img = view.renderPage();
    }
    save(img, o.out);
    return 0;
}

// The usage and the display are checked before Qt starts: Qt ends a program whose display it cannot reach.
bool displayNamed(const QStringList &args)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return true;
    return !qgetenv("DISPLAY").isEmpty() || args.contains("-display");
}

} // namespace

int main(int argc, char **argv)
{
    // The parallel runtime reads its wait policy when it loads: a first start sets it and starts again.
    if (!std::getenv("OMP_WAIT_POLICY")) {
        setenv("OMP_WAIT_POLICY", "passive", 1);
        execv("/proc/self/exe", argv);
    }
    const QStringList args = argumentList(argc, argv);
    try {
        parse(args);
        if (!displayNamed(args))
            fail("no X server: DISPLAY is not set");
        QApplication app(argc, argv);
        const LeakCheckBeforeExit leakCheck;
        app.setApplicationName("stratel-render");
        // The texts painted over the view (legend, statistics) in the programs' own font, as Stratel shows them.
        applyUiFont(&app);
        initResources();
        return run(app.arguments());
    } catch (const Failure &f) {
        std::fprintf(f.status == 0 ? stdout : stderr, f.usage ? "%s" : "stratel-render: %s\n", qPrintable(f.message));
        return f.status;
    } catch (...) {
        std::fprintf(stderr, "stratel-render: %s\n", qPrintable(exceptionText()));
    }
    return 1;
}
