// The printer host: one instance per user; a second start hands its file to the first and ends.
#include "common/ending.h"
#include "common/exceptiontext.h"
#include "common/files.h"
#include "common/ipc.h"
#include "common/qmyapp.h"
#include "common/uifont.h"
#include "common/widgets.h"
#include "host/frmmain.h"
#include "host/hostresources.h"

#include <cstdio>

namespace {
// A second start whose file the running instance has not loaded yet: it waits for the person's answer there.
constexpr int notLoadedYetStatus = 3;
} // namespace

int main(int argc, char *argv[])
{
    QMyApp app(argc, argv);
    try {
        IpcHandOff handOff;
        if (ipc_becomeInstance(appName(), commandLineArg(1), &handOff)) {
            // Whoever started this one must know whether the file is on a printer: status 0 only when it is.
            if (handOff.fate == IpcHandOff::Fate::Taken)
                return 0;
            std::fprintf(stderr, "%s\n", qPrintable(handOff.text));
            return handOff.fate == IpcHandOff::Fate::Refused ? 1 : notLoadedYetStatus;
        }
        initHostResources();
        applyUiFont(&app);
        applyDarkStyle(&app);
        // A logout, a shutdown or a display that goes away ends the program as closing does, without asking: the
        // prints under way are stopped first. While the window is being made there are none.
        ProgramEnding ending;
        FrmMain *window = new FrmMain;
        ending.setHost(window);
        window->show();
        int result = app.exec();
        // A printer left heating is a failure of the quit, whatever the event loop says.
        if (result == 0)
            result = window->exitStatus();
        ipc_stopServer();
        ending.setHost(nullptr);
        delete window;
        return result;
    } catch (...) {
        handleException(exceptionText());
    }
    ipc_stopServer();
    return -1;
}
