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
#include "ui_frmaddprinter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QTextDocument>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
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
    ASSERT_TRUE(waitUntil([&] { return panel->isOnline(); }))
        << panel->link.snapshot().statusText().toStdString() << "; " << portLockHolder(sim.path).toStdString();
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

// Each status the link can show reads whole on its panel, as one line or wrapped into the panel's height, with
// nothing else on the window cut: without its port, idle, waiting for a reply, waiting past the silence limit,
// and the lost port.
TEST(FormTexts, EveryLinkStatusReadsWholeOnItsPanel)
{
    const testsupport::ProgramLook look;
    initHostResources();
    SimPrinter sim;
    TestHost host;
    FrmMain &w = *host.window;
    w.show();
    Printer *panel = w.panelForPort(sim.path);
    ASSERT_TRUE(waitUntil([&] { return panel->isOnline(); }))
        << panel->link.snapshot().statusText().toStdString() << "; " << portLockHolder(sim.path).toStdString();
    QLabel *status = panel->ui->lState;
    const auto shown = [&] {
        QTextDocument document;
        document.setHtml(status->text());
        return document.toPlainText();
    };
    const auto readsWhole = [&](const QString &text) {
        const bool fits = status->wordWrap() ? status->heightForWidth(status->width()) <= status->height()
                                             : testsupport::cutTexts(status).isEmpty();
        return status->isVisible() && shown() == text && fits;
    };
    const struct
    {
        QString text;
        std::function<void()> bringAbout;
    } states[] = {
        // The link lets the port go, as it does for a firmware step, and takes it back.
        {"Offline", [&] { panel->link.requestPort(sim.path, linkBaudRate, false); }},
        {"Online", [&] { panel->link.requestPort(sim.path, linkBaudRate, true); }},
        {"Online, busy",
         [&] {
             // Every answer from now on gets lost on the way, the answers to the link's queries too.
             sim.command("lose 1000");
             panel->sendCommand("M117 waiting");
         }},
        {"Online, busy, no reply", [&] { panel->link.setSilenceLimit(100); }},
        {"Error: " + QString(lostPortText), [&] { sim.command("drop"); }},
    };
    for (const auto &state : states) {
        state.bringAbout();
        EXPECT_TRUE(waitUntil([&] { return readsWhole(state.text); }))
            << state.text.toStdString() << " shows as " << shown().toStdString() << "; "
            << portLockHolder(sim.path).toStdString();
        EXPECT_EQ(status->toolTip(), status->text());
        EXPECT_EQ(shownCutTexts(&w), "") << state.text.toStdString();
    }
}

// The text a tree draws in a cell: elided as the tree elides, to the room the style gives the text.
QString shownCellText(const QTreeWidget *tree, int row, int column)
{
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.font = tree->font();
    option.fontMetrics = tree->fontMetrics();
    option.textElideMode = tree->textElideMode();
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = tree->topLevelItem(row)->text(column);
    option.rect = tree->visualRect(tree->model()->index(row, column));
    QStyle *style = tree->style();
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, tree);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
    return option.fontMetrics.elidedText(option.text, option.textElideMode, text.width() - 2 * margin);
}

// A hand-off to one of two printers whose ports are as long as those under /dev/serial/by-id and differ only at
// their end: the chooser shows each port's distinguishing end, the whole path in its tool tip, and its other
// columns whole.
TEST(FormTexts, HandOffChooserTellsLongPortsApart)
{
    const testsupport::ProgramLook look;
    initHostResources();
    SimPrinter a, b;
    const QString folder = QDir::temp().filePath("serial/by-id");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString stem = folder + "/usb-Orvanti_Ltd._Pylmar_3D_Printer_00000000000000";
    const QString ports[] = {stem + "4711-if00", stem + "4712-if00"};
    ASSERT_TRUE(QFile::link(a.path, ports[0]) && QFile::link(b.path, ports[1]));
    TestHost host;
    FrmMain &w = *host.window;
    for (const QString &port : ports) {
        host.ports->ports.append({port, "USB Serial Device", "Orvanti Ltd.", port.right(9), false});
        Printer *panel = w.panelForPort(port);
        ASSERT_TRUE(waitUntil([&] { return panel->isOnline(); })) << port.toStdString();
    }
    FrmAddPrinter chooser(&w, w, true);
    EXPECT_EQ(shownCutTexts(&chooser), "");
    const QTreeWidget *tree = chooser.ui->tree;
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QStringList shownPorts;
    for (int row = 0; row < 2; ++row) {
        const QTreeWidgetItem *item = tree->topLevelItem(row);
        EXPECT_EQ(item->text(0), ports[row]);
        EXPECT_EQ(item->toolTip(0), ports[row]);
        shownPorts << shownCellText(tree, row, 0);
        for (int column = 1; column < tree->columnCount(); ++column)
            EXPECT_EQ(shownCellText(tree, row, column), item->text(column)) << row << ", " << column;
    }
    EXPECT_NE(shownPorts[0], shownPorts[1]);
    EXPECT_TRUE(shownPorts[0].endsWith("4711-if00")) << shownPorts[0].toStdString();
}

} // namespace test_formtexts
