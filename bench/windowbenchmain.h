#pragma once
// The start of a benchmark that runs the slicer window in its own process: settings in a temporary home, not the
// user's, the application with its resources, and the window's local server while the benchmark runs.
#include "common/files.h"
#include "common/ipc.h"
#include "resources/resources.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

inline int runWindowBenchmark(int argc, char **argv, const std::function<int()> &benchmark)
{
    QTemporaryDir home;
    for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        qputenv(v, home.filePath(v).toUtf8());
    QDir().mkpath(home.filePath("XDG_RUNTIME_DIR"));
    QFile::setPermissions(home.filePath("XDG_RUNTIME_DIR"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QApplication app(argc, argv);
    initResources();
    ipc_startServer(appName());
    const int status = benchmark();
    ipc_stopServer();
    return status;
}
