#pragma once
// The main of the GL benchmarks: the xcb platform unless QT_QPA_PLATFORM names another, the built-in resources
// and one offscreen renderer for every case.
#include "resources/resources.h"
#include "slicer/view/glrenderer.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <memory>

inline int runGLBenchmarks(int argc, char **argv, std::unique_ptr<GLRenderer> &renderer)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    initResources();
    renderer = std::make_unique<GLRenderer>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The renderer's context goes before the application object.
    renderer.reset();
    return 0;
}
