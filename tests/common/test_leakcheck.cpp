// The sanitized build's leak check must see our own leaks, whatever Qt frames lie on their stacks: the
// suppressions the test main and tests/lsan.supp give pass over the system's libraries only.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>

namespace test_leakcheck {

const char childSwitch[] = "STRATEL_LEAK_CHILD";

// Stored through a volatile so that the compiler keeps the allocation.
int *volatile g_lost = nullptr;

// Runs twice: the child loses a block in a slot called by Qt's event loop and ends; the parent reads its report.
TEST(LeakCheck, OurLeakUnderAQtFrameIsReported)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only the sanitized build checks for leaks";
#else
    if (std::getenv(childSwitch)) {
        QTimer::singleShot(0, [] {
            g_lost = new int[64];
            g_lost = nullptr;
        });
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(childSwitch, "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=LeakCheck.OurLeakUnderAQtFrameIsReported"});
    ASSERT_TRUE(child.waitForFinished(-1));
    const QString report = QString::fromLocal8Bit(child.readAllStandardError());
    EXPECT_NE(child.exitCode(), 0) << report.toStdString();
    EXPECT_TRUE(report.contains("Direct leak of 256 byte(s)")) << report.toStdString();
#endif
}

} // namespace test_leakcheck
