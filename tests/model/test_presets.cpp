/*
 * Exercises a collection of named slicer parameter records: storing, loading and deleting by name,
 * turning the whole collection into JSON text and back, and reporting a stored value the record
 * cannot hold. The collection tests fill a collection, often pass its JSON text to a second one,
 * and compare names, JSON or single fields of a loaded record. Two tests leave the collection
 * aside and check the reading of a file holding one record, including which kinds and sizes of
 * file are refused. The last test sends the JSON text through the settings store.
 */
#include "slicer/model/presets.h"
#include "slicer/model/slicerparams.h"

#include "common/files.h"
#include "common/ini.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace test_presets {

// All other fields keep their defaults, so the layer height alone tells which preset was loaded.
SlicerParams withLayerHeight(float h)
{
    SlicerParams p;
    p.LayerHeight = h;
    return p;
}

TEST(SlicerPresets, StoreLoadDeleteInNameOrder)
{
    SlicerPresets presets;
    presets.StorePreset("b", withLayerHeight(0.1f));
    presets.StorePreset("A", withLayerHeight(0.2f));
    presets.StorePreset("a", withLayerHeight(0.3f));
    presets.StorePreset(QString::fromUtf8("Ä"), withLayerHeight(0.4f));
    // The order follows character codes, A 65, a 97, b 98, Ä 196, not the order of storing; a
    // locale-aware sort would put Ä beside A.
    EXPECT_EQ(presets.names(), QStringList({"A", "a", "b", QString::fromUtf8("Ä")}));

    // Storing under a name in use replaces that preset: the count stays 4 and the load below
    // yields 0.15.
    presets.StorePreset("b", withLayerHeight(0.15f));
    EXPECT_EQ(presets.names().size(), 4);

    SlicerParams p;
    p.HShellCnt = 9; // loading overwrites every field, not only those that differ from the defaults
    ASSERT_TRUE(presets.loadPreset("b", p));
    EXPECT_EQ(p.LayerHeight, 0.15f);
    EXPECT_EQ(p.HShellCnt, 3);

    p.HShellCnt = 9;
    // Names are case-sensitive, so "B" does not find "b", and a failed load must leave the
    // caller's record untouched.
    EXPECT_FALSE(presets.loadPreset("B", p));
    EXPECT_EQ(p.HShellCnt, 9);

    EXPECT_TRUE(presets.deletePreset("a"));
    EXPECT_FALSE(presets.deletePreset("a"));
    EXPECT_EQ(presets.names(), QStringList({"A", "b", QString::fromUtf8("Ä")}));
}

TEST(SlicerPresets, EmptyNameThrows)
{
    SlicerPresets presets;
    try {
        presets.StorePreset(QString(), SlicerParams());
        FAIL() << "no exception";
    } catch (const char *e) {
        // What is thrown is a plain C string, so a handler for std::exception would not catch it.
        EXPECT_STREQ(e, "SlicerPresets::StorePreset() name is empty");
    }
    EXPECT_TRUE(presets.names().isEmpty());
}

TEST(SlicerPresets, JsonRoundTrip)
{
    SlicerPresets presets;
    EXPECT_EQ(QJsonDocument::fromJson(presets.toJson()).array().size(), 0);
    // The size check alone is not enough, since array() on a document that is no array also gives
    // an empty one.
    EXPECT_TRUE(QJsonDocument::fromJson(presets.toJson()).isArray());

    SlicerParams odd;
    // A record is stored as JSON text inside a JSON string, so the quotes and the newline have to
    // survive two levels of escaping.
    odd.GCodeHeader = QByteArray("; Grüße \"quoted\"\n");
    presets.StorePreset(QString::fromUtf8("Fein \xe2\x9c\x93"), odd);
    presets.StorePreset("Draft", withLayerHeight(0.3f));

    SlicerPresets copy;
    // Loading replaces the collection instead of merging into it; this entry must be gone when the
    // names are compared.
    copy.StorePreset("stale", SlicerParams());
    copy.fromJson(presets.toJson());
    EXPECT_EQ(copy.names(), presets.names());
    EXPECT_EQ(copy.toJson(), presets.toJson());
    SlicerParams p;
    ASSERT_TRUE(copy.loadPreset(QString::fromUtf8("Fein \xe2\x9c\x93"), p));
    EXPECT_EQ(p.GCodeHeader, odd.GCodeHeader);
}

TEST(SlicerPresets, FromJsonSkipsWhatIsNotAPreset)
{
    SlicerPresets presets;
    for (const char *none : {"", "{}", "not json", "{\"Key\": \"a\", \"Value\": \"{}\"}"}) {
        // Refilled on each pass, so that an empty list afterwards proves the unusable text cleared
        // the collection. The last of the texts is a valid element, but without the array around
        // it.
        presets.StorePreset("x", SlicerParams());
        presets.fromJson(none);
        EXPECT_TRUE(presets.names().isEmpty()) << none;
    }

    presets.fromJson(R"([
        {"Key": "", "Value": "{}"},
        {"Value": "{}"},
        {"Key": 5, "Value": "{}"},
        7,
        {"Key": "empty"},
        {"Key": "one", "Value": "{\"HShellCnt\": 1}"},
        {"Key": "one", "Value": "{\"HShellCnt\": 2}"},
        {"Key": "junk", "Value": "not a record"}
    ])");
    // An element needs a non-empty string as its Key, which drops the first four; a missing or
    // unreadable Value does not drop it.
    EXPECT_EQ(presets.names(), QStringList({"empty", "junk", "one"}));
    SlicerParams p;
    p.HShellCnt = 9;
    EXPECT_FALSE(presets.loadPreset("empty", p)); // kept, but an empty text is refused
    EXPECT_EQ(p.HShellCnt, 9);
    ASSERT_TRUE(presets.loadPreset("one", p));
    EXPECT_EQ(p.HShellCnt, 2); // the later element wins
    // Text that is no record still loads, as all defaults: the HShellCnt of 2 left by the load
    // before is overwritten.
    ASSERT_TRUE(presets.loadPreset("junk", p));
    EXPECT_EQ(p.toJson(), SlicerParams().toJson());
}

// A stored preset holding a value the record would not take as written (loading would round it or put the default
// in its place) is named with that value; the collection keeps it as it was.
TEST(SlicerPresets, PresetFaultNamesAValueTheRecordCannotHoldAndKeepsIt)
{
    const QByteArray stored = R"([
        {"Key": "hot", "Value": "{\"HeadTemp\": 1e10, \"LayerHeight\": 0.1}"},
        {"Key": "fan", "Value": "{\"FanN\": 1.5}"},
        {"Key": "warm", "Value": "{\"HeadTemp\": 350}"},
        {"Key": "fine", "Value": "{\"HShellCnt\": 4, \"LayerHeight\": 0.1}"},
        {"Key": "junk", "Value": "not a record"}
    ])";
    SlicerPresets presets;
    presets.fromJson(stored);
    EXPECT_EQ(presets.presetFault("hot").toStdString(), "HeadTemp out of range (1e+10)");
    EXPECT_EQ(presets.presetFault("fan").toStdString(), "FanN wants a whole number (1.5)");
    EXPECT_EQ(presets.presetFault("warm").toStdString(), "HeadTemp out of range (350)");
    // An empty answer also comes for text that is no record and for a name not stored, so it does
    // not prove that a usable preset exists.
    for (const char *name : {"fine", "junk", "absent"})
        EXPECT_EQ(presets.presetFault(name), QString()) << name;
    // The fault survives a round trip because the value is written out as it was stored, not as
    // loading would change it.
    SlicerPresets again;
    again.fromJson(presets.toJson());
    EXPECT_EQ(again.presetFault("hot").toStdString(), "HeadTemp out of range (1e+10)");
}

TEST(SlicerPresets, PresetFileHoldsOneRecord)
{
    SlicerParams p;
    p.LayerHeight = 0.12f;
    p.GCodeFooter = QByteArray("M84 ; Grüße\n");
    const QString path = testsupport::tempRoot() + "/draft.stsp";
    ASSERT_TRUE(writeFile(path, p.toJson()));
    const QByteArray text = readParameterFile(path);
    EXPECT_EQ(text, p.toJson());
    SlicerParams q;
    q.fromJson(text);
    EXPECT_EQ(q.toJson(), p.toJson());
    EXPECT_EQ(q.GCodeFooter, p.GCodeFooter);
}

// What the preset import reads: a regular file of a few MB. Anything else is refused at once with what it is, so
// that a FIFO cannot hold the window and /dev/zero cannot take the memory.
TEST(SlicerPresets, PresetFilesAreSmallRegularFiles)
{
    const QString root = testsupport::tempRoot();
    const QString folder = root + "/folder.stsp", missing = root + "/missing.stsp";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray preset = SlicerParams().toJson();
    const testsupport::WaitingFifo waiting("waiting.stsp", preset);
    const QString fifo = waiting.path;
    // Padded with spaces, which JSON allows after a value, to one byte over the limit: size +
    // (limit - size + 1). The message rounds that up to 5 MB. The next file ends exactly on the
    // limit and must still be read.
    const QString large = testsupport::writeTempFile(
        "large.stsp", preset + QByteArray(int(maxParameterFileBytes) - preset.size() + 1, ' '));
    const QString largest = testsupport::writeTempFile(
        "largest.stsp", preset + QByteArray(int(maxParameterFileBytes) - preset.size(), ' '));
    const struct
    {
        QString path;
        std::string says;
    } cases[] = {
        {fifo, '"' + fifo.toStdString() + "\" is a FIFO, not a parameter file: only regular files can be read"},
        {"/dev/zero", "\"/dev/zero\" is a character device, not a parameter file: only regular files can be read"},
        {folder, '"' + folder.toStdString() + "\" is a folder, not a parameter file: only regular files can be read"},
        {large, '"' + large.toStdString() + "\" is too large to read: 5 MB, at most 4 MB"},
        {missing, "File not found \"" + missing.toStdString() + '"'},
        {largest, "read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The fallback "read" stands for a call that threw nothing, which is what the row with the
        // largest allowed file expects.
        EXPECT_EQ(testsupport::thrownText([&] { readParameterFile(c.path); }, "read"), c.says);
    }
}

TEST(SlicerPresets, KeptInTheSettingsAsText)
{
    SlicerPresets presets;
    presets.StorePreset(QString::fromUtf8("Fein \xe2\x9c\x93"), withLayerHeight(0.1f));
    presets.StorePreset("Draft", withLayerHeight(0.3f));
    Ini::setString("Presets", QString::fromUtf8(presets.toJson()));
    Ini::store();

    SlicerPresets loaded;
    // The text goes from UTF-8 bytes to a QString and back, so the check mark in the preset name
    // would show a wrong conversion on either side.
    loaded.fromJson(Ini::getString("Presets", QString()).toUtf8());
    EXPECT_EQ(loaded.toJson(), presets.toJson());
    SlicerParams p;
    ASSERT_TRUE(loaded.loadPreset(QString::fromUtf8("Fein \xe2\x9c\x93"), p));
    EXPECT_EQ(p.LayerHeight, 0.1f);
}

} // namespace test_presets
