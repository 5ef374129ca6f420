// File kinds by suffix and what a drag onto the window carries.
#include "slicer/editor/filetypes.h"

#include <gtest/gtest.h>

namespace test_filetypes {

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
