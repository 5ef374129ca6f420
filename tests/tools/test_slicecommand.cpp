// The headless slicing command as a user runs it: stratel-slice starts the slicer with passive waiting and
// passes every argument on.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

struct Result
{
    int status = -1;
    QByteArray out, err;
};

QString tool(const QString &name)
{
    return QDir(qEnvironmentVariable("STRATEL_TOOLS_DIR")).filePath(name);
}

Result run(const QString &name, const QStringList &args,
           const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(tool(name), args);
    Result r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

class SliceCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(run("stratel-genmesh", {"overhang", model()}).status, 0);
    }
    QString model() const { return dir.filePath("overhang.stl"); }
    QString out() const { return dir.filePath("out.gcode"); }

    QTemporaryDir dir;
};

TEST_F(SliceCommand, SupportsOnlyWhenAskedFor)
{
    const Result plain = run("stratel-slice", {model(), "-o", out(), "--threads", "2"});
    ASSERT_EQ(plain.status, 0) << plain.err.toStdString();
    QFile f(out());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray without = f.readAll();
    f.close();
    EXPECT_TRUE(without.contains(";segType:Perimeter"));
    EXPECT_FALSE(without.contains(";segType:Support"));

    const Result supported = run("stratel-slice", {model(), "-o", out(), "--threads", "2", "--supports", "2,45"});
    ASSERT_EQ(supported.status, 0) << supported.err.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains(";segType:Support"));
}

TEST_F(SliceCommand, BadSupportValuesAreUsageErrors)
{
    for (const char *value : {"0,45", "2", "2,91", "x,45"}) {
        const Result r = run("stratel-slice", {model(), "-o", out(), "--supports", value});
        EXPECT_EQ(r.status, 2) << value;
        EXPECT_TRUE(r.err.contains("--supports")) << value << ": " << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out())) << value;
    }
}

TEST_F(SliceCommand, SlicerErrorsEndTheCommandWithTheirText)
{
    QFile params(dir.filePath("params.json"));
    ASSERT_TRUE(params.open(QIODevice::WriteOnly));
    params.write("{\"InfillType\": 99}");
    params.close();
    const Result r = run("stratel-slice", {model(), "-o", out(), "--params", params.fileName()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "stratel-slice: FATAL ERROR: Slicer::slice() InfillType out of range (99)\n");
    EXPECT_FALSE(QFile::exists(out()));
}

TEST_F(SliceCommand, ParallelRuntimeWaitsPassivelyUnlessTold)
{
    // The runtime shows its settings when asked; passive waiting means no spinning at all.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("OMP_WAIT_POLICY");
    env.insert("OMP_DISPLAY_ENV", "verbose");
    Result r = run("stratel-slice", {"--help"}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.contains("GOMP_SPINCOUNT = '0'")) << r.err.toStdString();

    env.insert("OMP_WAIT_POLICY", "active");
    r = run("stratel-slice", {"--help"}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.contains("OMP_WAIT_POLICY = 'ACTIVE'")) << r.err.toStdString();
}

} // namespace
