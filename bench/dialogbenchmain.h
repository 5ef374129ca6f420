#pragma once
// The main of the settings dialogs' benchmarks: a home of their own, so that no user settings are read or
// written, the dark style and the built-in resources the dialogs read, on the given platform unless
// QT_QPA_PLATFORM names another.
#include "common/widgets.h"
#include "resources/resources.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

inline int runDialogBenchmarks(int argc, char **argv, const char *platform)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", platform);
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    applyDarkStyle(&app);
    initResources();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
