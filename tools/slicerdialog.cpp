// stratel-slicerdialog: a slicer settings dialog on its own, as the slicer's window runs it.
//
//   stratel-slicerdialog [--easy] [--ticks] [PARAMS.json]
//
// Opens the expert dialog (with --easy the easy one) over a project of one generated 20 mm cube, the record
// holding the parameters of PARAMS.json (a parameter record's JSON form, as a preset file holds it) or the
// defaults, in the program's dark style. When the dialog ends, however it ends, prints the parameters it leaves in
// the record as JSON, then "sliced N bytes" when "Slice!" made G-code. Presets, the remembered selection and the
// easy dialog's choices live in the settings of this program's name. The previews of the parameters are drawn
// with GL on the display.
//
// With --ticks the expert dialog says on standard error, after each of its ticks that finds another widget
// focused or another tab shown, "tick WIDGET TAB" (the widget's object name, "-" for none, and the tab's index):
// a test that drives it with real input waits for the tick that has seen its click or key.
#include "common/files.h"
#include "common/ini.h"
#include "common/leakcheck.h"
#include "common/qmyapp.h"
#include "common/uifont.h"
#include "common/widgets.h"
#include "resources/resources.h"
#include "slicer/dialogs/frmslicer.h"
#include "slicer/dialogs/frmslicersimple.h"
#include "slicer/dialogs/plainslicerhost.h"
#include "slicer/model/meshgen.h"

#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// Connected after the dialog's own handler, so each line follows the tick it reports.
void reportTicks(FrmSlicer &dialog)
{
    auto *tick = dialog.findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    auto *tabs = dialog.findChild<QTabWidget *>("tabWidget");
    if (!tick || !tabs) {
        std::fputs("stratel-slicerdialog: the dialog has no tick to report\n", stderr);
        std::exit(2);
    }
    QObject::connect(tick, &QTimer::timeout, &dialog, [&dialog, tabs, last = QByteArray()]() mutable {
        const QWidget *focused = dialog.focusWidget();
        const QByteArray name = focused && !focused->objectName().isEmpty() ? focused->objectName().toUtf8() : "-";
        const QByteArray line = "tick " + name + " " + QByteArray::number(tabs->currentIndex()) + "\n";
        if (line == last)
            return;
        last = line;
        std::fputs(line.constData(), stderr);
        std::fflush(stderr);
    });
}

} // namespace

int main(int argc, char **argv)
{
    // The parallel runtime reads its wait policy when it loads: a first start sets it and starts again.
    if (!std::getenv("OMP_WAIT_POLICY")) {
        setenv("OMP_WAIT_POLICY", "passive", 1);
        execv("/proc/self/exe", argv);
    }
    QMyApp app(argc, argv);
    // The dialog's preview draws with OpenGL: the leak check runs while the display is still open.
    const LeakCheckBeforeExit leakCheck;
    applyUiFont(&app);
    applyDarkStyle(&app);
    initResources();

    PlainSlicerHost host;
    host.project.objects.append(Obj(&host.project.cache));
    Obj &cube = host.project.objects.last();
    Faces mesh = meshgen::cube();
    cube.mesh = host.project.cache.add(mesh);
    cube.name = "cube";
    cube.meshChanged();
    QStringList args = app.arguments().mid(1);
    const bool easy = args.removeAll("--easy") > 0;
    const bool ticks = args.removeAll("--ticks") > 0;
    if (!args.isEmpty())
        host.slicerParams.fromJson(readParameterFile(args.first()));

    if (easy) {
        FrmSlicerSimple dialog;
        dialog.frmMain = &host;
        dialog.exec();
    } else {
        FrmSlicer dialog;
        dialog.frmMain = &host;
        dialog.writeParams(host.slicerParams);
        if (ticks)
            reportTicks(dialog);
        dialog.exec();
        dialog.readParams(&host.slicerParams);
    }
    iniStore();
    std::fputs(host.slicerParams.toJson().constData(), stdout);
    if (host.sliceRequested)
        std::printf("sliced %d bytes\n", int(host.gcode.size()));
    return 0;
}
