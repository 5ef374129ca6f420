// The host's window, its printer panels and its dialogs show every text whole in the programs' look, whatever
// the desktop's font: ctest runs these once per common desktop font.
#include "host/frmaddprinter.h"
#include "host/frmsetz.h"
#include "host/frmterminal.h"
#include "host/frmthermo.h"
#include "host/frmtweak.h"
#include "host/printer.h"
#include "tests/common/waituntil.h"
#include "tests/host/hostfakes.h"
#include "tests/host/simprinter.h"
#include "tests/support/formtexts.h"
#include "ui_frameprinter.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <string>

namespace test_formtexts {

std::string shownCutTexts(QWidget *w)
{
    w->show();
    QApplication::processEvents();
    return testsupport::cutTexts(w).join("\n").toStdString();
}

// The window without printers, then with a panel whose port is gone and one online, and every dialog a panel
// opens.
TEST(FormTexts, WindowPanelsAndDialogs)
{
    const testsupport::ProgramLook look;
    initHostResources();
    TestHost host;
    FrmMain &w = *host.window;
    EXPECT_EQ(shownCutTexts(&w), "");

    w.panelForPort("/nonexistent/port");
    SimPrinter sim;
    Printer *panel = w.panelForPort(sim.path);
    ASSERT_TRUE(waitUntil([&] { return panel->isOnline(); }));
    for (int i = 0; i < 3; ++i)
        w.onTimer();
    EXPECT_EQ(shownCutTexts(&w), "");

    FrmAddPrinter add(&w, w, false);
    EXPECT_EQ(shownCutTexts(&add), "");
    FrmTerminal terminal(&panel->link, &w);
    EXPECT_EQ(shownCutTexts(&terminal), "");
    FrmSetZ setZ(panel->ui->bSetZ, 1.5f);
    EXPECT_EQ(shownCutTexts(&setZ), "");
    setZ.hide();
    for (QWidget *button : {static_cast<QWidget *>(panel->ui->bThermo), static_cast<QWidget *>(panel->ui->bFan)}) {
        FrmThermo thermo(button, panel);
        EXPECT_EQ(shownCutTexts(&thermo), "");
    }
    FrmTweak tweak(panel->ui->bTweak, panel);
    EXPECT_EQ(shownCutTexts(&tweak), "");
}

} // namespace test_formtexts
