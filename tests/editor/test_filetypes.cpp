// File kinds by suffix, what a drag onto the window carries, and the one table of file types as the window's
// tests, readers, writers and dialogs take it.
#include "slicer/editor/filetypes.h"
#include "slicer/model/fileformats.h"
#include "tests/editor/editorfixture.h"

#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>

namespace test_filetypes {

using namespace editortest;

TEST(FileTypes, BySuffixIgnoringCase)
{
    const struct
    {
        const char *path;
        bool project, model, gcode;
    } cases[] = {
        {"/a/PART.STL", false, true, false},    {"Part.Obj", false, true, false},
        {"print.GCO", false, false, true},      {"x.zcode", false, false, true},
        {"x.gcode", false, false, true},        {"/p/b.StPrj", true, false, false},
        {"model.stl.bak", false, false, false}, {"stl", false, false, false},
        {"/a.stl/readme", false, false, false}, {"x.g", false, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isProjectFile(c.path), c.project) << c.path;
        EXPECT_EQ(isModelFile(c.path), c.model) << c.path;
        EXPECT_EQ(isGCodeFile(c.path), c.gcode) << c.path;
    }
}

// Whether a file dialog with these filters (each "Name(patterns)") shows a file of this name; patterns match
// without regard to case, as the dialog's do.
bool filtersShow(const QStringList &filters, const QString &name)
{
    static const QRegularExpression patterns(R"(\(([^)]*)\))");
    for (const QString &filter : filters)
        if (QDir::match(patterns.match(filter).captured(1).split(' ', Qt::SkipEmptyParts), name))
            return true;
    return false;
}

// Every type of the table is taken as its kind: by the window's test of that kind whatever the case of its
// suffix, by the mesh reader and writer it names (a box written and read back) and by no other, and by its
// kind's dialog filter where the dialogs list it.
TEST(FileTypes, EveryTypeIsTakenAsItsKind)
{
    const Faces box = Faces::box(Box3f(V3f(0, 0, 0), V3f(20, 10, 30)));
    for (const FileType &type : fileTypeTable) {
        const QString name = QString("Part") + QString(type.suffix).toUpper();
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(isProjectFile(name), type.kind == FileKind::Project);
        EXPECT_EQ(isModelFile(name), type.kind == FileKind::Model);
        EXPECT_EQ(isGCodeFile(name), type.kind == FileKind::GCode);
        EXPECT_EQ(filtersShow({dialogFilter(type.kind)}, name), type.dialogEntry != nullptr);
        Faces read;
        if (type.kind == FileKind::Model) {
            ASSERT_TRUE(type.readMesh && type.writeMesh);
            EXPECT_EQ(box.exportData(dotSuffix(name)), type.writeMesh(box));
            read.importFile(box.exportData(dotSuffix(name)), dotSuffix(name));
            EXPECT_EQ(read.faces.size(), box.faces.size());
            EXPECT_TRUE(filtersShow(typeFilters(FileKind::Model).split(";;"), name));
        } else {
            EXPECT_THROW(read.importFile(QByteArray("solid x\n"), dotSuffix(name)), QString);
            EXPECT_THROW(box.exportData(dotSuffix(name)), QString);
        }
    }
}

// The window's file dialogs as a user meets them, each with its filter text as it stands; every type the table
// lists for the dialog's kind shows in it, and the one the dialogs leave out (an XCode stream) opens by name only.
TEST(FileTypes, TheWindowsDialogsListTheirKindsTypes)
{
    seedLaterStart();
    const std::unique_ptr<FrmMain> w = openWindow();
    // The scene exported: a box, not selected.
    const auto exportScene = [&] {
        ASSERT_TRUE(w->addObj(writeBoxModel("box.stl")));
        w->project.selectNone();
        w->exportModel();
    };
    const struct
    {
        const char *caption;
        std::function<void()> open;
        FileKind kind;
        QStringList filters;
    } dialogs[] = {
        {"Open Stratel project", [&] { w->fileOps.open(QString()); }, FileKind::Project, {"Stratel project (*.stprj)"}},
        {"Open model", [&] { w->addObj(); }, FileKind::Model, {"3D formats (*.stl *.obj)"}},
        {"Open GCode", [&] { w->on_bLoadGCode_clicked(); }, FileKind::GCode, {"GCode files(*.gcode *.gco)"}},
        {"Save GCode", [&] { w->on_bSaveGCode_clicked(); }, FileKind::GCode, {"GCode files(*.gcode *.gco)"}},
        {"Export scene", exportScene, FileKind::Model, {"STL(*.stl)", "Wavefront OBJ(*.obj)"}},
    };
    for (const auto &d : dialogs) {
        SCOPED_TRACE(d.caption);
        QString caption;
        QStringList filters;
        testsupport::onNextFileDialog([&](QFileDialog *dialog) {
            caption = dialog->windowTitle();
            filters = dialog->nameFilters();
            dialog->reject();
        });
        d.open();
        EXPECT_EQ(caption, d.caption);
        EXPECT_EQ(filters, d.filters);
        for (const FileType &type : fileTypeTable) {
            if (type.kind == d.kind) {
                EXPECT_EQ(filtersShow(filters, QString("Part") + type.suffix), type.dialogEntry != nullptr)
                    << type.suffix;
            }
        }
    }
}

TEST(FileTypes, DropPayload)
{
    const struct
    {
        QStringList files;
        QString payload;
    } cases[] = {
        {{}, ""},
        {{"/p/a.stprj", "/m/b.stl"}, "/p/a.stprj"},                    // a project first takes the drag alone
        {{"/m/b.stl", "/p/a.stprj", "/m/c.OBJ"}, "/m/b.stl|/m/c.OBJ"}, // a model first: the models only
        {{"/g/x.gcode", "/m/b.stl"}, "/g/x.gcode"},
        {{"/d/readme.txt", "/m/b.stl"}, "/m/b.stl"},
        {{"/d/readme.txt"}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dropPayload(c.files), c.payload) << c.files.join(",").toStdString();
}

} // namespace test_filetypes
