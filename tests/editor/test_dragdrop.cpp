// What a drag onto the main window carries, from the URLs the desktop hands over.
#include "slicer/editor/dragdrop.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace test_dragdrop {

TEST(DragDrop, PayloadFromTheDragsUrls)
{
    // The existing files have to be on disk, since a path with no file behind it is left out of
    // the payload. One "x" of content is enough: the kind is told by the suffix, and the
    // upper-case "OBJ" counts like "obj".
    const QString model = testsupport::writeTempFile("m.stl", "x");
    const QString other = testsupport::writeTempFile("n.OBJ", "x");
    const QString project = testsupport::writeTempFile("p.stprj", "x");
    const QString missing = testsupport::tempRoot() + "/gone.stl";
    const QUrl web("https://example.invalid/m.stl");
    const struct
    {
        const char *what;
        QList<QUrl> urls;
        QString payload;
    } cases[] = {
        {"nothing", {}, ""},
        {"models in drag order", {QUrl::fromLocalFile(other), QUrl::fromLocalFile(model)}, other + "|" + model},
        {"a web address is no file", {web}, ""},
        {"a web address before a project", {web, QUrl::fromLocalFile(project), QUrl::fromLocalFile(model)}, project},
        {"a missing file is left out", {QUrl::fromLocalFile(missing), QUrl::fromLocalFile(model)}, model},
        {"only missing files", {QUrl::fromLocalFile(missing)}, ""},
    };
    // The paths are joined by "|" in drag order, so n.OBJ before m.stl gives other + "|" + model,
    // not a sorted list.
    for (const auto &c : cases)
        EXPECT_EQ(dragPayload(c.urls), c.payload) << c.what;
}

} // namespace test_dragdrop
