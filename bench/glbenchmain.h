#pragma once
// The main of the GL benchmarks: the xcb platform unless QT_QPA_PLATFORM names another, the built-in resources
// and one offscreen renderer for every case; and their test mesh. The application object is a QApplication, so
// that cases may show the 3D view widget.
#include "resources/resources.h"
#include "slicer/model/faces.h"
#include "slicer/view/glrenderer.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

// A sphere of radius 50 at the origin from rings x segments quads: 2 * rings * segments triangles.
inline Faces sphere(int rings, int segments)
{
    auto point = [&](int i, int j) {
        const double theta = M_PI * i / rings, phi = 2 * M_PI * j / segments;
        return V3f(float(50 * std::sin(theta) * std::cos(phi)), float(50 * std::cos(theta)),
                   float(50 * std::sin(theta) * std::sin(phi)));
    };
    Faces m;
    m.faces.reserve(2 * rings * segments);
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const V3f a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
            m.faces << Face(a, d, c) << Face(a, c, b);
        }
    return m;
}

inline int runGLBenchmarks(int argc, char **argv, std::unique_ptr<GLRenderer> &renderer)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    initResources();
    renderer = std::make_unique<GLRenderer>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The renderer's context goes before the application object.
    renderer.reset();
    return 0;
}
