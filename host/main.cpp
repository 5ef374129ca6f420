// The printer host: one instance per user; a second start hands its file to the first and ends.
#include "common/exceptiontext.h"
#include "common/files.h"
#include "common/ipc.h"
#include "common/qmyapp.h"
#include "common/terminationsignals.h"
#include "common/uifont.h"
#include "common/widgets.h"
#include "host/frmmain.h"
#include "host/hostresources.h"

#include <cstdlib>

int main(int argc, char *argv[])
{
    QMyApp app(argc, argv);
    try {
        if (ipc_becomeInstance(appName(), commandLineArg(1)))
            return 0;
        initHostResources();
        applyUiFont(&app);
        applyDarkStyle(&app);
        // A logout or shutdown ends the program as closing does, without asking: the prints under way are
        // stopped first.
        TerminationSignals terminations;
        FrmMain *window = nullptr;
        // A logout may end the display first: the window system would end the program at once, leaving the prints
        // running, and its exit(1) would run the destructors of statics beside the links' threads. The prints are
        // stopped here instead and the program ends without them; while the window is being made there are none.
        QObject::connect(
            &terminations, &TerminationSignals::displayLost, &app,
            [&window] {
                if (window)
                    window->stopPrintsWithoutDisplay();
                std::_Exit(1);
            },
            Qt::DirectConnection);
        window = new FrmMain;
        QObject::connect(&terminations, &TerminationSignals::received, window, &FrmMain::quitWithoutAsking);
        window->show();
        int result = app.exec();
        // A printer left heating is a failure of the quit, whatever the event loop says.
        if (result == 0 && window->stopsNotSent)
            result = 1;
        ipc_stopServer();
        delete window;
        return result;
    } catch (...) {
        handleException(exceptionText());
    }
    ipc_stopServer();
    return -1;
}
