#include "common/files.h"
#include "common/ini.h"
#include "common/widgetstate.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace test_widgetstate {

// A form with one widget of each kept class, named like the designer would.
struct Form
{
    explicit Form(const QString &name)
    {
        window.setObjectName(name);
        auto *group = new QGroupBox(&window);
        group->setObjectName("gbOptions");
        group->setCheckable(true);
        group->setChecked(false);
        edit = new QLineEdit("designer", group);
        combo = new QComboBox(group);
        combo->addItems({"PLA", "ABS", "PETG"});
        doubleSpin = new QDoubleSpinBox(group);
        doubleSpin->setValue(0.2);
        slider = new QSlider(group);
        slider->setRange(0, 100);
        slider->setValue(10);
        spin = new QSpinBox(group);
        spin->setValue(3);
        check = new QCheckBox(group);
        radio = new QRadioButton(group);
        const char *names[] = {"eName", "cbMaterial", "seLayerHeight", "slQuality", "seShells", "chRaft", "rbFine"};
        QWidget *all[] = {edit, combo, doubleSpin, slider, spin, check, radio};
        for (int i = 0; i < 7; ++i)
            all[i]->setObjectName(names[i]);
        widgets = {group, edit, combo, doubleSpin, slider, spin, check, radio};
    }

    QWidget window;
    QLineEdit *edit;
    QComboBox *combo;
    QDoubleSpinBox *doubleSpin;
    QSlider *slider;
    QSpinBox *spin;
    QCheckBox *check;
    QRadioButton *radio;
    QList<QWidget *> widgets;
};

// Shows a save dialog with the default name, cancels it and returns the path it proposed.
QString saveProposal(const QString &defaultName, const QString &key)
{
    QString proposed;
    testsupport::onNextFileDialog([&](QFileDialog *d) {
        proposed = d->selectedFiles().value(0);
        d->reject();
    });
    EXPECT_EQ(saveFileDialog(nullptr, "Save", defaultName, "G-code (*.gco)", key), "");
    return proposed;
}

QString home()
{
    return QDir::homePath() + "/";
}

TEST(WidgetState, KeysComeFromOutermostAncestorAndOwnName)
{
    Form form("FrmSlicer");
    EXPECT_EQ(widgetKey(form.doubleSpin), "FrmSlicer.seLayerHeight");
    EXPECT_EQ(topLevelAncestor(form.doubleSpin), &form.window);

    QLineEdit lone;
    lone.setObjectName("eLone");
    EXPECT_EQ(widgetKey(&lone), "eLone");
    EXPECT_EQ(topLevelAncestor(&lone), nullptr);
    EXPECT_EQ(widgetKey(nullptr), "");
    EXPECT_EQ(topLevelAncestor(nullptr), nullptr);
}

TEST(WidgetState, WidgetValuesSurviveSaveAndRestore)
{
    Form first("FrmWidgetsRoundTrip");
    restoreWidgets(first.widgets);
    // Nothing stored yet: the designer values stay.
    EXPECT_EQ(first.edit->text(), "designer");
    EXPECT_EQ(first.combo->currentText(), "PLA");
    EXPECT_EQ(first.spin->value(), 3);

    first.edit->setText("Benchy");
    first.combo->setCurrentText("PETG");
    first.doubleSpin->setValue(0.35);
    first.slider->setValue(42);
    first.spin->setValue(7);
    first.check->setChecked(true);
    first.radio->setChecked(true);
    qobject_cast<QGroupBox *>(first.widgets[0])->setChecked(true);
    saveWidgets(first.widgets);

    EXPECT_EQ(Ini::getString("FrmWidgetsRoundTrip.eName", ""), "Benchy");
    EXPECT_EQ(Ini::getDouble("FrmWidgetsRoundTrip.seLayerHeight", 0), 0.35);
    EXPECT_EQ(Ini::getInt("FrmWidgetsRoundTrip.chRaft", -1), 1);
    EXPECT_EQ(Ini::getInt("FrmWidgetsRoundTrip.gbOptions", -1), 1);

    Form second("FrmWidgetsRoundTrip");
    restoreWidgets(second.widgets);
    EXPECT_EQ(second.edit->text(), "Benchy");
    EXPECT_EQ(second.combo->currentText(), "PETG");
    EXPECT_DOUBLE_EQ(second.doubleSpin->value(), 0.35);
    EXPECT_EQ(second.slider->value(), 42);
    EXPECT_EQ(second.spin->value(), 7);
    EXPECT_TRUE(second.check->isChecked());
    EXPECT_TRUE(second.radio->isChecked());
    EXPECT_TRUE(qobject_cast<QGroupBox *>(second.widgets[0])->isChecked());
}

TEST(WidgetState, OtherWidgetClassesThrow)
{
    QWidget window;
    window.setObjectName("FrmThrow");
    auto *button = new QPushButton(&window);
    for (auto op : {&saveWidget, &restoreWidget}) {
        try {
            op(button);
            ADD_FAILURE() << "no exception";
        } catch (const QString &text) {
            EXPECT_EQ(text, "unhandled type in INI operation: QPushButton");
        }
    }
}

TEST(WidgetState, MaximizedWindowKeepsItsNormalGeometry)
{
    QWidget fresh;
    fresh.setObjectName("FrmGeometry");
    fresh.setGeometry(40, 50, 300, 200);
    restoreWindowGeometry(&fresh);
    EXPECT_EQ(fresh.geometry(), QRect(40, 50, 300, 200));
    EXPECT_FALSE(fresh.windowState() & Qt::WindowMaximized);

    {
        QWidget window;
        window.setObjectName("FrmGeometry");
        window.setGeometry(110, 120, 640, 480);
        window.show();
        saveWindowGeometry(&window);
        window.showMaximized();
        saveWindowGeometry(&window);
    }
    EXPECT_EQ(Ini::getInt("FrmGeometry.Maximized", -1), 1);

    QWidget restored;
    restored.setObjectName("FrmGeometry");
    restoreWindowGeometry(&restored);
    EXPECT_EQ(restored.geometry(), QRect(110, 120, 640, 480));
    EXPECT_TRUE(restored.windowState() & Qt::WindowMaximized);
}

// Stored geometry from screens that are gone, or from a hand-edited file, is held to the screens there are.
TEST(WidgetState, RestoredGeometryIsHeldToTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Far beyond any screen, and whole in the float the settings read ints through.
    const int huge = 2000000000;
    const QPoint corner = screen.bottomRight() + QPoint(1, 1);
    const struct
    {
        const char *what;
        int x, y, width, height; // as stored
        QRect expected;
    } cases[] = {
        {"on the screen", 40, 50, 300, 200, QRect(40, 50, 300, 200)},
        {"larger than the screen", 0, 0, 100000, 100000, screen},
        {"larger and far off", 90000, 90000, 100000, 100000, screen},
        {"off to the top-left", -5000, -4000, 300, 200, QRect(screen.topLeft(), QSize(300, 200))},
        {"past the bottom-right corner", corner.x() - 100, corner.y() - 50, 300, 200,
         QRect(corner - QPoint(300, 200), QSize(300, 200))},
        {"the largest numbers", huge, huge, huge, huge, screen},
        {"the smallest positions", -huge, -huge, 300, 200, QRect(screen.topLeft(), QSize(300, 200))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Ini::setInt("FrmScreen.PosX", c.x);
        Ini::setInt("FrmScreen.PosY", c.y);
        Ini::setInt("FrmScreen.Width", c.width);
        Ini::setInt("FrmScreen.Height", c.height);
        QWidget window;
        window.setObjectName("FrmScreen");
        restoreWindowGeometry(&window);
        EXPECT_EQ(window.geometry(), c.expected);
    }
}

TEST(WidgetState, SaveDialogProposals)
{
    const QString key = "svcTest.neverUsed";
    const QString absolute = testsupport::tempRoot() + "/part.gco";
    const struct
    {
        QString defaultName;
        QString proposed;
    } cases[] = {
        {"part.gco", home() + "part.gco"},
        {"./part.gco", home() + "part.gco"},
        {absolute, absolute},
    };
    for (const auto &c : cases)
        EXPECT_EQ(saveProposal(c.defaultName, key), c.proposed) << c.defaultName.toStdString();
    EXPECT_EQ(dialogFolder(key), home());
}

// A name typed without an extension gets that of the chosen file type, so that the type's filter shows the file
// later; a name with an extension keeps it.
TEST(WidgetState, SaveDialogAddsTheChosenTypesExtension)
{
    const QString folder = testsupport::tempRoot() + "/saved/";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString project = "Stratel project (*.stprj)", gcode = "GCode files(*.gcode *.gco)",
                  meshes = "STL(*.stl);;Wavefront OBJ(*.obj)";
    const struct
    {
        QString filter;
        int chosen; // the file type picked in the dialog's list
        QString typed, saved;
    } cases[] = {
        {project, 0, "wuson_scene", "wuson_scene.stprj"},
        {project, 0, "wuson_scene.stprj", "wuson_scene.stprj"},
        {gcode, 0, "part", "part.gcode"},
        {gcode, 0, "part.gco", "part.gco"},
        {meshes, 0, "scene", "scene.stl"},
        {meshes, 1, "scene", "scene.obj"},
        {meshes, 1, "scene.stl", "scene.stl"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.typed + " as " + c.filter.split(";;").value(c.chosen)).toStdString());
        testsupport::onNextFileDialog([&](QFileDialog *d) {
            auto *types = d->findChild<QComboBox *>("fileTypeCombo");
            auto *name = d->findChild<QLineEdit *>("fileNameEdit");
            ASSERT_NE(types, nullptr);
            ASSERT_NE(name, nullptr);
            // Picked with the keys, as a user does: the list says which type was chosen.
            for (int i = 0; i < c.chosen; ++i) {
                QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                QApplication::sendEvent(types, &down);
            }
            name->setText(folder + c.typed);
            static_cast<QDialog *>(d)->accept();
        });
        EXPECT_EQ(saveFileDialog(nullptr, "Save", "", c.filter, "svcTest.saved"), folder + c.saved);
    }

    // A file of the completed name is not replaced unasked.
    ASSERT_TRUE(writeFile(folder + "kept.stprj", "the user's work"));
    for (const int answer : {QMessageBox::No, QMessageBox::Yes}) {
        testsupport::onNextFileDialog([&](QFileDialog *d) {
            d->findChild<QLineEdit *>("fileNameEdit")->setText(folder + "kept");
            static_cast<QDialog *>(d)->accept();
        });
        QString asked;
        testsupport::answerNextModal(answer, [&](const QString &text) { asked = text; });
        EXPECT_EQ(saveFileDialog(nullptr, "Save", "", project, "svcTest.saved"),
                  answer == QMessageBox::Yes ? folder + "kept.stprj" : QString());
        EXPECT_EQ(asked, "kept.stprj already exists.\nDo you want to replace it?");
    }
}

TEST(WidgetState, OpenDialogRemembersTheChosenFolder)
{
    const QString key = "svcTest.model";
    const QString chosen = testsupport::writeTempFile("models/cube.stl", "solid cube\nendsolid cube\n");
    const QString folder = testsupport::tempRoot() + "/models/";

    QString startedIn;
    testsupport::onNextFileDialog([&](QFileDialog *d) {
        if (startedIn.isEmpty())
            startedIn = d->directory().absolutePath() + "/";
        // Typed as a user would: selectFile finds nothing while the dialog's file list of the folder is still
        // being read in the background, and accept() then has no file to take.
        auto *name = d->findChild<QLineEdit *>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(chosen);
        static_cast<QDialog *>(d)->accept(); // QFileDialog checks the choice in its own accept()
    });
    EXPECT_EQ(openFileDialog(nullptr, "Open", "", "Meshes (*.stl)", key), chosen);
    EXPECT_EQ(startedIn, home());
    EXPECT_EQ(dialogFolder(key), folder);
    const QJsonObject stored = QJsonDocument::fromJson(Ini::getString("openDialogPaths", "").toUtf8()).object();
    EXPECT_EQ(stored.value(key).toString(), folder);

    // Cancelled: started in the remembered folder, which stays.
    startedIn.clear();
    testsupport::onNextFileDialog([&](QFileDialog *d) {
        startedIn = d->directory().absolutePath() + "/";
        d->reject();
    });
    EXPECT_EQ(openFileDialog(nullptr, "Open", "", "Meshes (*.stl)", key), "");
    EXPECT_EQ(startedIn, folder);
    EXPECT_EQ(dialogFolder(key), folder);

    EXPECT_EQ(saveProposal("cube.gco", key), folder + "cube.gco");
}

} // namespace test_widgetstate
