// The slicer: one instance per user; a second start hands its file to the first and ends.
#include "common/ending.h"
#include "common/exceptiontext.h"
#include "common/files.h"
#include "common/ipc.h"
#include "common/leakcheck.h"
#include "common/qmyapp.h"
#include "common/uifont.h"
#include "common/widgets.h"
#include "resources/resources.h"
#include "slicer/editor/frmmain.h"

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

// The program's ending while its window is being made. There is nothing to keep yet, but loading the file named at
// start serves events, in which a termination signal arrives: the window, once made, ends the session as it would
// have at any later moment.
class EndingWhileStarting final : public EndingHost
{
public:
    bool isAsked() const { return asked; }

    void endForSession() override
    {
        asked = true;
        // Ends the loops that run, and every one the window still opens before the program's own.
        QCoreApplication::exit(0);
    }
    bool endAtLogout(bool) override { return true; }
    void endWithoutDisplay() override {}

private:
    bool asked = false;
};

} // namespace

int main(int argc, char *argv[])
{
    // The parallel runtime reads its wait policy when it loads: a start without one sets it and starts again.
    if (!std::getenv("OMP_WAIT_POLICY")) {
        setenv("OMP_WAIT_POLICY", "passive", 1);
        // Through the file's own path, so that the process keeps the program's name rather than "exe".
        char self[4096];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length > 0) {
            self[length] = '\0';
            execv(self, argv);
        }
        execv("/proc/self/exe", argv);
    }
    QMyApp app(argc, argv);
    const LeakCheckBeforeExit leakCheck;
    // The name of the local server and of the data folder, whatever the executable is called.
    QCoreApplication::setApplicationName("Stratel");
    try {
        if (ipc_becomeInstance(appName(), commandLineArg(1)))
            return 0;
        initResources();
        applyUiFont(&app);
        applyDarkStyle(&app);
        // Ending the session closes the window as the user would, without questions: no work is lost. The session
        // manager's request at logout keeps the work the same way, and so does a display that goes away under the
        // program; while the window is being made there is nothing new to keep.
        ProgramEnding ending;
        EndingWhileStarting starting;
        ending.setHost(&starting);
        // What the window has to say while it is made (a file named at start that it cannot read) comes over it
        // once it is drawn.
        holdBoxes();
        std::unique_ptr<FrmMain> window = std::make_unique<FrmMain>();
        ending.setHost(window.get());
        showHeldBoxesWhenDrawn(window.get());
        window->show();
        if (starting.isAsked())
            QMetaObject::invokeMethod(
                window.get(), [&window] { window->endForSession(); }, Qt::QueuedConnection);
        const int result = app.exec();
        ipc_stopServer();
        ending.setHost(nullptr);
        window.reset();
        return result;
    } catch (...) {
        handleException(exceptionText());
    }
    ipc_stopServer();
    return -1;
}
