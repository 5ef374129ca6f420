// stratel-slicerdialog: a slicer settings dialog on its own, as the slicer's window runs it.
//
//   stratel-slicerdialog [--easy] [PARAMS.json]
//
// Opens the expert dialog (with --easy the easy one) over a project of one generated 20 mm cube, the record
// holding the parameters of PARAMS.json (a parameter record's JSON form, as a preset file holds it) or the
// defaults, in the program's dark style. When the dialog ends, however it ends, prints the parameters it leaves in
// the record as JSON, then "sliced N bytes" when "Slice!" made G-code. Presets, the remembered selection and the
// easy dialog's choices live in the settings of this program's name. The previews of the parameters are drawn
// with GL on the display.
#include "common/files.h"
#include "common/ini.h"
#include "common/qmyapp.h"
#include "common/uifont.h"
#include "common/widgets.h"
#include "resources/resources.h"
#include "slicer/dialogs/frmslicer.h"
#include "slicer/dialogs/frmslicersimple.h"
#include "slicer/dialogs/plainslicerhost.h"
#include "slicer/model/meshgen.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    // The parallel runtime reads its wait policy when it loads: a first start sets it and starts again.
    if (!std::getenv("OMP_WAIT_POLICY")) {
        setenv("OMP_WAIT_POLICY", "passive", 1);
        execv("/proc/self/exe", argv);
    }
    QMyApp app(argc, argv);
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
    if (!args.isEmpty())
        host.slicerParams.fromJson(readFile(args.first(), true));

    if (easy) {
        FrmSlicerSimple dialog;
        dialog.frmMain = &host;
        dialog.exec();
    } else {
        FrmSlicer dialog;
        dialog.frmMain = &host;
        dialog.writeParams(host.slicerParams);
        dialog.exec();
        dialog.readParams(&host.slicerParams);
    }
    iniStore();
    std::fputs(host.slicerParams.toJson().constData(), stdout);
    if (host.sliceRequested)
        std::printf("sliced %d bytes\n", int(host.gcode.size()));
    return 0;
}
