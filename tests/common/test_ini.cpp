/*
 * Checks the settings behind Ini: how the typed getters convert and fall back, when a store really
 * writes, and what becomes of changes after a failed write or at the end of the program. Results
 * are read back from disk through settingsFile() and storedObject(), so a value held only in
 * memory does not pass. Ini's state is shared by the tests of one process, so tests that count
 * "ini saved" first store whatever earlier ones left pending.
 */
#include "common/ini.h"
#include "tests/common/logcapture.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <functional>
#include <gtest/gtest.h>

#include <cstdlib>

namespace test_ini {

// Set in the environment only for the child process; its value is the folder where the child keeps
// its settings.
const char childDirSwitch[] = "STRATEL_INI_CHILD_DIR";

// The path is asked for on each call, so it follows the QSettings::setPath() made in the child.
QString settingsFile()
{
    return QSettings("Orvanti", QCoreApplication::applicationName()).fileName();
}

// A missing entry, text that is not JSON and a JSON array all come back as an empty object.
QJsonObject storedObject(const QString &file)
{
    return QJsonDocument::fromJson(QSettings(file, QSettings::IniFormat).value("iniData").toByteArray()).object();
}

TEST(Ini, GettersRoundAndFallBackToDefaults)
{
    Ini::setDouble("iniTest.half", 2.5);
    Ini::setDouble("iniTest.minusHalf", -2.5);
    Ini::setDouble("iniTest.minus2.6", -2.6);
    Ini::setString("iniTest.text", "abc");
    Ini::setInt("iniTest.flag", 1);

    // Halves round upwards, so 2.5 gives 3 but -2.5 gives -2, while -2.6 goes to the nearest, -3.
    // Text and missing keys give the default, 17.
    const struct
    {
        const char *key;
        int expected;
    } ints[] = {
        {"iniTest.half", 3},  {"iniTest.minusHalf", -2}, {"iniTest.minus2.6", -3},
        {"iniTest.text", 17}, {"iniTest.missing", 17},   {"iniTest.flag", 1},
    };
    for (const auto &c : ints)
        EXPECT_EQ(Ini::getInt(c.key, 17), c.expected) << c.key;

    EXPECT_EQ(Ini::getDouble("iniTest.minus2.6", 0), -2.6);
    EXPECT_EQ(Ini::getDouble("iniTest.text", 1.25), 1.25);
    EXPECT_EQ(Ini::getDouble("iniTest.missing", 1.25), 1.25);
    EXPECT_EQ(Ini::getString("iniTest.text", "def"), "abc");
    // A number is not turned into text: the wrong type counts as missing.
    EXPECT_EQ(Ini::getString("iniTest.half", "def"), "def");
    EXPECT_EQ(Ini::getString("iniTest.missing", "def"), "def");
}

TEST(Ini, StoresOnceAfterChangesAndOnlyThen)
{
    // Each setter alone marks the settings changed.
    const struct
    {
        const char *key;
        std::function<void()> set;
        QJsonValue stored;
    } setters[] = {
        {"iniTest.int", [] { Ini::setInt("iniTest.int", 5); }, 5},
        {"iniTest.double", [] { Ini::setDouble("iniTest.double", 0.25); }, 0.25},
        {"iniTest.string", [] { Ini::setString("iniTest.string", "abc"); }, "abc"},
    };
    for (const auto &s : setters) {
        SCOPED_TRACE(s.key);
        Ini::store();
        LogCapture log;
        s.set();
        Ini::store();
        // Nothing changed since the line above, so this must not add a second "ini saved".
        Ini::store();
        EXPECT_EQ(log.count("ini saved"), 1);
        EXPECT_EQ(storedObject(settingsFile()).value(s.key), s.stored);

        // Setting the same value again still counts as a change.
        s.set();
        iniStore();
        EXPECT_EQ(log.count("ini saved"), 2);
    }
}

TEST(Ini, FailedStoreKeepsChangesPending)
{
    Ini::store();
    const QString file = settingsFile();
    const QString folder = QFileInfo(file).path();
    const QString aside = folder + ".aside";
    // When this test runs alone the folder may not exist yet, and the rename needs one.
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().rename(folder, aside));
    // A plain file where the folder should be: the store cannot be written.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    LogCapture log;
    Ini::setInt("iniTest.pending", 9);
    Ini::store();
    EXPECT_EQ(log.count("ini saved"), 0);

    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(aside, folder));
    // No setter ran since the failed store, so a write here proves the change stayed pending.
    Ini::store();
    EXPECT_EQ(log.count("ini saved"), 1);
    EXPECT_EQ(storedObject(file).value("iniTest.pending").toInt(), 9);
}

// Runs twice: the parent starts this binary again for this test alone, with an empty or unreadable store in a
// folder of its choice; the child leaves a change unstored and ends, and the parent finds it written.
TEST(Ini, WritesPendingChangesWhenTheProgramEnds)
{
    if (const char *dir = std::getenv(childDirSwitch)) {
        // Must come before the first use of Ini in the child, so that reading and the final write
        // both use the parent's folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromLocal8Bit(dir));
        const QString file = settingsFile();
        QFile f(file);
        const QByteArray before = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        f.close();

        LogCapture log;
        EXPECT_EQ(Ini::getInt("atExit", -1), -1);
        EXPECT_EQ(Ini::getString("name", "def"), "def");
        Ini::store();
        EXPECT_EQ(log.count("ini saved"), 0);
        // Empty bytes stand for no file: a store without changes must neither create one nor touch
        // unreadable content.
        EXPECT_EQ(QFile::exists(file), !before.isEmpty());
        if (f.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(f.readAll(), before);
        }

        Ini::setInt("atExit", 7);
        return;
    }

    for (const QByteArray &stored : {QByteArray(), QByteArray("not json"), QByteArray("[1, 2]")}) {
        // The hex gives each case its own folder: "atexit" for no store, "atexit6e6f74206a736f6e"
        // for "not json".
        const QString dir = testsupport::tempRoot() + "/atexit" + stored.toHex();
        const QString file = dir + "/Orvanti/" + QCoreApplication::applicationName() + ".conf";
        // The temporary QSettings writes its file when destroyed at the end of this statement,
        // before the child starts.
        if (!stored.isEmpty())
            QSettings(file, QSettings::IniFormat).setValue("iniData", stored);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(childDirSwitch, dir);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=Ini.WritesPendingChangesWhenTheProgramEnds"});
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();

        const QJsonObject written = storedObject(file);
        EXPECT_EQ(written.value("atExit").toInt(), 7) << stored.constData();
        // Only the child's change is there: defaults handed to the getters are not stored.
        EXPECT_EQ(written.size(), 1);
    }
}

} // namespace test_ini
