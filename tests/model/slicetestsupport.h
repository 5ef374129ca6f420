#pragma once
// Slicing fixtures: meshes made in code (boxes, tubes, cylinders), a project holding them, the default
// parameters and build volume, and a slicer set up for driving single stages.
#include "slicer/geometry/parallel.h"
#include "slicer/model/project.h"
#include "slicer/model/slicer.h"
#include "slicer/model/slicerparams.h"
#include "slicer/model/workarea.h"
#include "tests/common/logcapture.h"

#include <QByteArray>
#include <QList>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace slicetest {

// Slicing tests run on one thread: a busy machine makes every parallel region of a small slice wait for eight
// threads. The tests that compare thread counts set their own.
class OneThread : public ::testing::Test
{
protected:
    void SetUp() override { setThreads(1, QThread::NormalPriority); }
    void TearDown() override { setThreads(QThread::idealThreadCount(), QThread::NormalPriority); }
};

// A closed box, outward, or inward (clockwise seen from outside) to cut a hole into what surrounds it.
inline Faces boxMesh(float x0, float y0, float z0, float x1, float y1, float z1, bool inward = false)
{
    Faces m = Faces::box(Box3f(V3f(x0, y0, z0), V3f(x1, y1, z1)));
    if (inward)
        m.flipAll();
    return m;
}

// A square tube standing on y = y0: outer side `outer`, a centred square hole of side `inner`.
inline Faces tubeMesh(float cx, float cz, float outer, float inner, float y0, float y1)
{
    Faces m = boxMesh(cx - outer / 2, y0, cz - outer / 2, cx + outer / 2, y1, cz + outer / 2);
    m.faces += boxMesh(cx - inner / 2, y0, cz - inner / 2, cx + inner / 2, y1, cz + inner / 2, true).faces;
    return m;
}

// A closed upright cylinder of n sides, wound outward.
inline Faces cylinderMesh(float cx, float cz, float radius, float y0, float y1, int n = 48)
{
    Faces m;
    const V3f bottom(cx, y0, cz), top(cx, y1, cz);
    for (int i = 0; i < n; ++i) {
        const float a0 = 2 * float(M_PI) * float(i) / float(n);
        const float a1 = 2 * float(M_PI) * float(i + 1) / float(n);
        const V3f p0(cx + radius * std::cos(a0), y0, cz + radius * std::sin(a0));
        const V3f p1(cx + radius * std::cos(a1), y0, cz + radius * std::sin(a1));
        const V3f q0(p0.x, y1, p0.z), q1(p1.x, y1, p1.z);
        m.faces.append(Face(p0, q1, p1));
        m.faces.append(Face(p0, q0, q1));
        m.faces.append(Face(bottom, p0, p1));
        m.faces.append(Face(top, q1, q0));
    }
    return m;
}

// Appends an object with the mesh at identity transform.
inline Obj &addMesh(Project &p, Faces mesh)
{
    p.objects.append(Obj(&p.cache));
    Obj &o = p.objects.last();
    o.mesh = p.cache.add(mesh);
    o.name = QString("mesh%1").arg(p.objects.size());
    o.meshChanged();
    p.updateNames();
    return o;
}

inline WorkArea workArea()
{
    WorkArea wa;
    wa.width = 200;
    wa.height = 200;
    wa.depth = 200;
    wa.originX = 0;
    wa.originZ = 0;
    wa.dirX = 1;
    wa.dirZ = 1;
    return wa;
}

// A slice and everything it reads, with the progress reports collected.
struct SliceRun
{
    Project project;
    SlicerParams params;
    WorkArea area = workArea();
    QList<int> percents;
    QByteArray chunks;

    SliceProgress collector()
    {
        return [this](int percent, QByteArray chunk) {
            percents.append(percent);
            chunks += chunk;
        };
    }
    // The timing table that ends every slice stays out of the test output.
    QByteArray slice()
    {
        LogCapture quiet;
        return sliceProject(&project, &params, &area, collector());
    }
};

// The G-code of a slice, on the given number of threads, of what setup puts into the run.
inline QByteArray sliceOnThreads(int threads, const std::function<void(SliceRun &)> &setup)
{
    setThreads(threads, QThread::NormalPriority);
    SliceRun run;
    setup(run);
    return run.slice();
}

// Ring buffers that keep every layer of the slice, so that stages can be driven in any order and their results
// looked at afterwards.
inline ScheduleOptions holdingAll()
{
    ScheduleOptions options;
    options.fifosHoldAll = true;
    return options;
}

// A slicer set up to the point where the layer loop starts, for driving single stages.
struct StageRun : SliceRun
{
    std::unique_ptr<Slicer> slicer;

    Slicer &start(const ScheduleOptions &options = {})
    {
        slicer.reset(new Slicer(&project, &params, &area, collector(), options));
        slicer->init();
        slicer->sliceFaces();
        slicer->initFifos();
        return *slicer;
    }
    // Raster and perimeters of layer L.
    void perimeters(int L)
    {
        slicer->rasteriseLayer(L);
        slicer->hairMasking(L);
    }
    // Pixel (raster units) to millimetres.
    V2f toMm(V2f p) const
    {
        return V2f(p.x * slicer->raster.scale.x + slicer->raster.origin.x,
                   p.y * slicer->raster.scale.y + slicer->raster.origin.y);
    }
};

struct Bounds
{
    V2f min{1e30f, 1e30f}, max{-1e30f, -1e30f};
    void add(V2f p)
    {
        min = minV2f(min, p);
        max = maxV2f(max, p);
    }
};

// Set pixels of row y of a plane, and the first and last of them (-1 when none).
inline int rowRun(const Plane1 &plane, int y, int *first = nullptr, int *last = nullptr)
{
    int n = 0, a = -1, b = -1;
    for (int x = 0; x < plane.width; ++x)
        if (plane.bit(y * plane.width + x)) {
            ++n;
            if (a < 0)
                a = x;
            b = x;
        }
    if (first)
        *first = a;
    if (last)
        *last = b;
    return n;
}

inline int countBits(const Plane1 &plane)
{
    int n = 0;
    for (int i = 0; i < plane.width * plane.height; ++i)
        n += plane.bit(i);
    return n;
}

} // namespace slicetest
