// The panel's frame as built: its form's widget tree, the sizes the layout gives and the texts.
#include "host/frameprinter.h"
#include "host/hostresources.h"
#include "ui_frameprinter.h"

#include <gtest/gtest.h>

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
    } sizes[] = {{form.bSetZ, 64, 24},      {form.bThermo, 60, 24}, {form.bFan, 52, 24},
                 {form.bReconnect, 18, 20}, {form.bLoad, 31, 24},   {form.bInstallFW, 93, 24}};
    for (const auto &s : sizes) {
        EXPECT_EQ(s.widget->size(), QSize(s.width, s.height)) << s.widget->objectName().toStdString();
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
