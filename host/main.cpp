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

int main(int argc, char *argv[])
{
    QMyApp app(argc, argv);
    try {
        QString refusal;
        if (ipc_becomeInstance(appName(), commandLineArg(1), &refusal)) {
            // The running instance would not open the file (it is closing): whoever started this one must know.
            if (refusal.isEmpty())
                return 0;
            std::fprintf(stderr, "%s\n", qPrintable(refusal));
            return 1;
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
