// Slicing a 20 mm cube with many support columns beside it: all on one spot (a pasted or repeated column),
// crowded into a 1 mm square, or spread over a grid on the plate. The time should grow with the number of
// columns, not its square.
#include "slicer/model/meshgen.h"
#include "slicer/model/project.h"
#include "slicer/model/slicer.h"
#include "slicer/model/slicerparams.h"
#include "slicer/model/workarea.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

void BM_SliceWithColumns(benchmark::State &state)
{
    const int columns = int(state.range(0));
    const int layout = int(state.range(1)); // 0 one spot, 1 crowded, 2 spread
    Project p;
    p.objects.append(Obj(&p.cache));
    Faces mesh = meshgen::cube();
    p.objects.last().mesh = p.cache.add(mesh);
    p.objects.last().meshChanged();
    p.updateNames();
    // Columns 10 mm tall beside the cube, 1 mm thick, on a square grid: of no size, 1 mm or 160 x 60 mm.
    const int side = int(std::ceil(std::sqrt(double(columns))));
    const float width = layout == 0 ? 0 : layout == 1 ? 1 : 160, depth = layout == 0 ? 0 : layout == 1 ? 1 : 60;
    for (int i = 0; i < columns; ++i) {
        const float x = -80 + width * float(i % side) / float(side);
        const float z = 30 + depth * float(i / side) / float(side);
        p.supports.append(SupportBar(V3f(x, 10, z), V3f(x, 0, z), 1));
    }
    SlicerParams params;
    WorkArea area = defaultWorkArea();
    qint64 bytes = 0;
    for (auto _ : state) {
        Project copy;
        copy.loadFromStr(p.saveToStr(false), false);
        bytes = sliceProject(&copy, &params, &area, [](int, QByteArray) {}).size();
    }
    state.counters["columns"] = columns;
    state.counters["gcodeKB"] = double(bytes) / 1024;
}

} // namespace

BENCHMARK(BM_SliceWithColumns)
    ->ArgsProduct({{1000, 10000, 30000, 100000}, {0, 1, 2}})
    ->ArgNames({"columns", "layout"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
