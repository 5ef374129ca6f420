// stratel-slicerdialog: a slicer settings dialog on its own, as the slicer's window runs it.
//
//   stratel-slicerdialog [--easy] [--states] [PARAMS.json]
//
// Opens the expert dialog (with --easy the easy one) over a project of one generated 20 mm cube, the record
// holding the parameters of PARAMS.json (a parameter record's JSON form, as a preset file holds it) or the
// defaults, in the program's dark style. When the dialog ends, however it ends, prints the parameters it leaves in
// the record as JSON, then "sliced N bytes" when "Slice!" made G-code. Presets, the remembered selection and the
// easy dialog's choices live in the settings of this program's name. The previews of the parameters are drawn
// with GL on the display.
//
// With --states the expert dialog says on standard error "state WIDGET TAB" (the focused widget's object name, "-"
// for none, and the shown tab's index) once its event loop runs, whenever the focus or the tab has changed, and
// after each press or key once the events it brought have been handled: a test that drives it with real input
// reads the state that its click or key brought about, however long the dialog takes. It also says, for each mouse
// button press the program takes, "press PATH X Y": the object names from the window down to the widget that took it,
// joined by '/' (for an unnamed widget its class in brackets), and the press's place on the screen, so that a test
// knows where its click landed; and for each key press, "key KEYS" (as Qt names the key and its modifiers, "Ctrl+A";
// a modifier pressed alone is no key).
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

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

void report(const QByteArray &line)
{
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}

// Names every mouse button and key press with what takes it, and the dialog's state once the events that brought
// it about have been handled.
class StateReporter : public QObject
{
public:
    StateReporter(FrmSlicer &dialog, QTabWidget *tabs) : QObject(&dialog), dialog(dialog), tabs(tabs) {}

    // The state reported on the next turn of the event loop, after what is queued now.
    void reportSoon()
    {
        if (pending)
            return;
        pending = true;
        QTimer::singleShot(0, this, [this] {
            pending = false;
            reportState();
        });
    }

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (!object->isWidgetType())
            return false;
        if (event->type() == QEvent::MouseButtonPress)
            reportPress(static_cast<QWidget *>(object), static_cast<QMouseEvent *>(event));
        else if (event->type() == QEvent::KeyPress)
            reportKey(static_cast<QKeyEvent *>(event));
        return false;
    }

private:
    void reportState()
    {
        const QWidget *focused = dialog.focusWidget();
        const QByteArray name = focused && !focused->objectName().isEmpty() ? focused->objectName().toUtf8() : "-";
        const QByteArray line = "state " + name + " " + QByteArray::number(tabs->currentIndex()) + "\n";
        if (line == last && !inputSinceState)
            return;
        last = line;
        inputSinceState = false;
        report(line);
    }

    void reportPress(const QWidget *widget, const QMouseEvent *press)
    {
        // A press that the widget leaves goes on to its parents: the first to see it took it.
        if (press->timestamp() == lastPress)
            return;
        lastPress = press->timestamp();
        inputSinceState = true;
        reportSoon();
        // As the layout report names widgets: the window's own name left out.
        QByteArray path;
        for (const QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget())
            if (!w->objectName().isEmpty())
                path = path.isEmpty() ? w->objectName().toUtf8() : w->objectName().toUtf8() + '/' + path;
        const QPoint at = press->globalPos();
        if (path.isEmpty())
            path = QByteArray("(") + widget->metaObject()->className() + ')';
        report("press " + path + ' ' + QByteArray::number(at.x()) + ' ' + QByteArray::number(at.y()) + '\n');
    }
    void reportKey(const QKeyEvent *key)
    {
        // A key that the focused widget leaves goes on to its parents in the same event.
        if (key->timestamp() == lastKey)
            return;
        switch (key->key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
            return;
        }
        lastKey = key->timestamp();
        inputSinceState = true;
        reportSoon();
        report("key " + QKeySequence(int(key->modifiers()) | key->key()).toString().toUtf8() + '\n');
    }

    FrmSlicer &dialog;
    QTabWidget *tabs;
    ulong lastPress = 0;
    ulong lastKey = 0;
    QByteArray last;              // the state last reported
    bool inputSinceState = false; // a press or key came after it
    bool pending = false;         // a report is queued
};

void reportStates(FrmSlicer &dialog)
{
    auto *tabs = dialog.findChild<QTabWidget *>("tabWidget");
    if (!tabs) {
        std::fputs("stratel-slicerdialog: the dialog has no tabs to report\n", stderr);
        std::exit(2);
    }
    auto *reporter = new StateReporter(dialog, tabs);
    QObject::connect(qApp, &QApplication::focusChanged, reporter, &StateReporter::reportSoon);
    QObject::connect(tabs, &QTabWidget::currentChanged, reporter, &StateReporter::reportSoon);
    qApp->installEventFilter(reporter);
    reporter->reportSoon();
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
    const bool states = args.removeAll("--states") > 0;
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
        if (states)
            reportStates(dialog);
        dialog.exec();
        dialog.readParams(&host.slicerParams);
    }
    iniStore();
    std::fputs(host.slicerParams.toJson().constData(), stdout);
    if (host.sliceRequested)
        std::printf("sliced %d bytes\n", int(host.gcode.size()));
    return 0;
}
