// Recognising and deleting the slicer's temporary G-code files.
#include "host/tempgcode.h"

#include "common/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace test_tempgcode {

// Creates an empty file at the path, making missing parent folders first, since open() does not
// create them; an existing file is emptied. A failed ASSERT_TRUE returns from this helper only:
// the failure is recorded, but the calling test runs on.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

TEST(TempGCode, SlicerFolderIsBesideTheHostsOwn)
{
    const QString own = QDir(dataLocation()).absolutePath();
    EXPECT_EQ(slicerDataFolder(), QFileInfo(own).path() + "/Stratel/");
}

TEST(TempGCode, StripTrailingSlash)
{
    // One slash goes per call, so a doubled one leaves "/a/b/"; a path without one, or an empty
    // one, comes back unchanged.
    EXPECT_EQ(stripTrailingSlash("/a/b//"), "/a/b/");
    EXPECT_EQ(stripTrailingSlash("/a/b/"), "/a/b");
    EXPECT_EQ(stripTrailingSlash("/a/b"), "/a/b");
    EXPECT_EQ(stripTrailingSlash(""), "");
}

TEST(TempGCode, WhichPathsAreTemporary)
{
    const QString folder = slicerDataFolder();
    // The slash must go first: QFileInfo("/a/b/").path() is "/a/b", the folder itself, while for
    // "/a/b" it is "/a", the parent wanted here.
    const QString parent = QFileInfo(stripTrailingSlash(folder)).path() + '/';
    const struct
    {
        QString path;
        bool temp;
    } cases[] = {
        {folder + "temp_x.gco", true},
        {folder + "TEMP_X.GCO", true},
        {folder + "temp_My Part(2).gco", true},
        {folder + "../Stratel/temp_x.gco", true}, // the same folder, written the long way
        {folder + "temp_x.gcode", false},
        {folder + "x.gco", false},
        {folder + "temp_x", false},
        {parent + "temp_x.gco", false},
        {folder + "sub/temp_x.gco", false},
        {folder + "temp_/../../x.gco", false}, // starts with the folder and "temp_", lies elsewhere
        {folder + "temp_/../../temp_x.gco", false},
        {folder.toLower() + "temp_x.gco", false}, // another folder on a case-sensitive file system
        {"temp_x.gco", false},                    // relative to a working folder that is not the slicer's
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(isTempGCode(c.path), c.temp);
    }
}

// Tries the single-file call on two paths it must leave alone, then the sweep over the whole
// folder, which takes matching names in either case but does not go into subfolders.
TEST(TempGCode, RemovesOnlyTemporaryFilesOfTheSlicerFolder)
{
    const QString folder = slicerDataFolder();
    const QString parent = QFileInfo(stripTrailingSlash(folder)).path() + '/';
    for (const QString &name : QStringList{"temp_a.gco", "TEMP_B.GCO", "temp_c.gcode", "keep.gco", "sub/temp_d.gco"})
        touch(folder + name);
    touch(parent + "x.gco");
    touch(parent + "temp_e.gco");

    // From "temp_", the first ".." leads back to the slicer's folder and the second to its parent,
    // so this names parent + "x.gco".
    removeTempIfTemp(folder + "temp_/../../x.gco");
    removeTempIfTemp(folder + "keep.gco");
    // Checked before the sweep, so that a wrong deletion here can only come from the two calls
    // above.
    EXPECT_TRUE(fileExists(parent + "x.gco"));
    EXPECT_TRUE(fileExists(folder + "keep.gco"));

    removeTempGCodes();
    EXPECT_FALSE(fileExists(folder + "temp_a.gco"));
    EXPECT_FALSE(fileExists(folder + "TEMP_B.GCO"));
    for (const QString &kept : {folder + "temp_c.gcode", folder + "keep.gco", folder + "sub/temp_d.gco",
                                parent + "x.gco", parent + "temp_e.gco"})
        EXPECT_TRUE(fileExists(kept)) << kept.toStdString();
    QDir(folder).removeRecursively();
}

TEST(TempGCode, DeletesTheNamedFileNotWhatALinkedFolderLeadsTo)
{
    const QString folder = slicerDataFolder();
    const QString elsewhere = QFileInfo(stripTrailingSlash(folder)).path() + "/elsewhere/";
    touch(elsewhere + "sub/x");
    touch(elsewhere + "temp_x.gco");
    touch(folder + "temp_x.gco");
    // The link points to "sub", not to "elsewhere" itself, so that its ".." is "elsewhere", where
    // a file of the same name lies.
    ASSERT_TRUE(QFile::link(elsewhere + "sub", folder + "link"));

    // The system resolves "link/.." to the linked folder's parent; the text names the slicer's own file.
    removeTempIfTemp(folder + "link/../temp_x.gco");
    EXPECT_TRUE(fileExists(elsewhere + "temp_x.gco"));
    EXPECT_FALSE(fileExists(folder + "temp_x.gco"));
    // A symbolic link is removed here without being followed, so "elsewhere" needs its own
    // removal.
    QDir(folder).removeRecursively();
    QDir(elsewhere).removeRecursively();
}

} // namespace test_tempgcode
