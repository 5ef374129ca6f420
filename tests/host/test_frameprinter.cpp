// The panel's frame as built: its form's widget tree, the sizes the layout gives and the texts.
#include "host/frameprinter.h"
#include "host/hostresources.h"
#include "tests/support/formtexts.h"
#include "ui_frameprinter.h"

#include <QImage>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>

namespace test_frameprinter {

// Columns inside the button's frame that hold ink: a pixel far lighter or darker than others of the column, as
// text and icon are against the button's face in any palette.
int inkColumns(const QImage &image)
{
    int columns = 0;
    for (int x = 3; x < image.width() - 3; ++x) {
        int lightest = 0, darkest = 255;
        for (int y = 3; y < image.height() - 3; ++y) {
            lightest = std::max(lightest, qGray(image.pixel(x, y)));
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
        }
        columns += lightest - darkest > 80 ? 1 : 0;
    }
    return columns;
}

TEST(FramePrinterForm, WidgetsAndClasses)
{
    FramePrinter frame;
    const Ui::FramePrinter &form = *frame.form();
    EXPECT_EQ(frame.objectName(), "FramePrinter");
    const struct
    {
        const char *name, *className;
    } widgets[] = {
        {"lLed", "QLabel"},
        {"lDeviceName", "QLabel"},
        {"bReconnect", "QToolButton"},
        {"bClose", "QToolButton"},
        {"frMain", "QFrame"},
        {"lFileName", "QLabel"},
        {"lTime", "QLabel"},
        {"pb", "QProgressBar"},
        {"bViewProgress", "QToolButton"},
        {"lState", "QLabel"},
        {"bSetZ", "QToolButton"},
        {"bThermo", "QToolButton"},
        {"bFan", "QToolButton"},
        {"bTweak", "QToolButton"},
        {"bLoad", "QToolButton"},
        {"bPlayPause", "QToolButton"},
        {"bStop", "QToolButton"},
        {"bExtrude", "QToolButton"},
        {"bRetract", "QToolButton"},
        {"bMotorOff", "QToolButton"},
        {"bHomeXY", "QToolButton"},
        {"bHomeZ", "QToolButton"},
        {"bTerminal", "QToolButton"},
        {"bExtras", "QToolButton"},
        {"frInstallFW", "QFrame"},
        {"l_fw", "QLabel"},
        {"bInstallFW", "QToolButton"},
        {"pb_fw", "QProgressBar"},
    };
    for (const auto &w : widgets) {
        const QWidget *found = frame.findChild<QWidget *>(w.name);
        ASSERT_TRUE(found) << w.name;
        EXPECT_STREQ(found->metaObject()->className(), w.className) << w.name;
    }
    EXPECT_EQ(form.bExtras->popupMode(), QToolButton::InstantPopup);
}

TEST(FramePrinterForm, LayoutSizesAndTexts)
{
    initHostResources();
    FramePrinter frame;
    const Ui::FramePrinter &form = *frame.form();
    frame.show();
    // A fresh form shows both inner frames; the panel's first update hides one.
    EXPECT_TRUE(form.frMain->isVisible());
    EXPECT_TRUE(form.frInstallFW->isVisible());
    const struct
    {
        QWidget *widget;
        int width, height;
    } sizes[] = {{form.bReconnect, 18, 20}, {form.bLoad, 31, 24}, {form.bInstallFW, 93, 24}};
    for (const auto &s : sizes) {
        EXPECT_EQ(s.widget->size(), QSize(s.width, s.height)) << s.widget->objectName().toStdString();
    }
    // The readouts take their minimum widths, widened where the font needs more for their widest reading.
    const struct
    {
        QToolButton *button;
        int width;
        QString widest;
    } readouts[] = {{form.bSetZ, 64, "Z: 300.000"}, {form.bThermo, 60, "300/120"}, {form.bFan, 52, "MAX"}};
    for (const auto &r : readouts) {
        SCOPED_TRACE(r.button->objectName().toStdString());
        EXPECT_EQ(r.button->height(), 24);
        EXPECT_GE(r.button->width(), r.width);
        // A reading that fits shows as much on a wider button; one cut short or elided shows less.
        const QString shown = r.button->text();
        r.button->setText(r.widest);
        const int drawn = inkColumns(r.button->grab().toImage());
        const QSize kept = r.button->size();
        r.button->setMinimumWidth(kept.width() + 40);
        r.button->resize(kept.width() + 40, kept.height());
        EXPECT_EQ(drawn, inkColumns(r.button->grab().toImage())) << "the reading is cut short";
        r.button->setMinimumWidth(kept.width());
        r.button->resize(kept);
        r.button->setText(shown);
    }
    EXPECT_EQ(form.lLed->width(), 16);
    for (QProgressBar *bar : {form.pb, form.pb_fw}) {
        EXPECT_FALSE(bar->isTextVisible());
        EXPECT_EQ(bar->height(), 9);
    }
    EXPECT_FALSE(form.bThermo->icon().isNull());
    EXPECT_FALSE(form.bThermo->icon().pixmap(16, 16).isNull()) << "the icon resources are registered";
    EXPECT_EQ(form.lTime->toolTip(), "Estimaded elapsed/remaining time.");
    EXPECT_EQ(form.bClose->toolTip(), "Disconnect and close the printer");
    EXPECT_EQ(form.bClose->text(), "");
    EXPECT_EQ(form.bThermo->text(), "220/60");
    EXPECT_EQ(form.bThermo->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(form.bInstallFW->text(), "Install FirmWare");
    EXPECT_EQ(form.lState->text(), "Loaded");
    EXPECT_EQ(form.l_fw->text(), "<font color=#EF0>The program in this Pylmar has been cleared.");
}

// A port as long as those under /dev/serial/by-id loses its middle in the title, with and without the notice
// after it: the title fits, keeps the port's start and distinguishing end, and shows whole in its tool tip; a
// panel made wide enough shows it whole, and one made narrow again elides it again. A short port shows whole.
TEST(FramePrinterForm, ALongPortLosesItsMiddleInTheTitle)
{
    initHostResources();
    FramePrinter frame;
    const Ui::FramePrinter &form = *frame.form();
    frame.show();
    const QSize built = frame.size();
    const auto shown = [&] {
        QTextDocument document;
        document.setHtml(form.lDeviceName->text());
        return document.toPlainText().toStdString();
    };
    const QString port = "/dev/serial/by-id/usb-Orvanti_Ltd._Pylmar_3D_Printer_000000000000004711-if00";
    const QString note = "<font color=\"#FE1\">*New FirmWare is availabe.</font>";
    for (const QString &notice : {QString(), note}) {
        SCOPED_TRACE(notice.toStdString());
        const QString after = notice.isEmpty() ? QString() : " *New FirmWare is availabe.";
        const QString whole = "Unknown printer on " + port + after;
        frame.showTitle("Unknown printer", port, notice);
        EXPECT_EQ(frame.title(), whole);
        EXPECT_EQ(form.lDeviceName->toolTip(), whole);
        const QString elided = QString::fromStdString(shown());
        EXPECT_TRUE(elided.startsWith("Unknown printer on /dev/")) << elided.toStdString();
        EXPECT_TRUE(elided.endsWith("-if00" + after)) << elided.toStdString();
        EXPECT_TRUE(elided.contains(QChar(0x2026))) << elided.toStdString();
        EXPECT_EQ(testsupport::cutTexts(&frame), QStringList());

        frame.resize(1600, built.height());
        EXPECT_EQ(shown(), whole.toStdString());
        EXPECT_EQ(testsupport::cutTexts(&frame), QStringList());
        frame.resize(built);
        EXPECT_EQ(shown(), elided.toStdString());
    }
    frame.showTitle("Pylmar", "/dev/ttyACM0", QString());
    EXPECT_EQ(shown(), "Pylmar on /dev/ttyACM0");
    EXPECT_EQ(form.lDeviceName->text(), "<b>Pylmar</b> on /dev/ttyACM0");
}

} // namespace test_frameprinter
