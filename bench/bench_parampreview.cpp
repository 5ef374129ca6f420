// The expert dialog's per-parameter preview, one update at a time, drawn by a real 3D view (xcb platform: run it
// on an Xvfb with MESA_GLES_VERSION_OVERRIDE=2.0). The dialog is shown over a plain host with "Infill density" in
// focus; the preview's clock is stepped by 16 ms per update. Settings go to a temporary folder.
//   Unchanged: nothing changed, nothing drawn: the widgets read, two parameter texts compared, the focus looked up.
//   RenderOnly: the focus moves between two boxes of the same sample, camera and colouring: one picture drawn.
//   SettleEdge: the update at which a change has stood for 0.6 s: the sample sliced, the model rebuilt, drawn.
#include "bench/dialogbenchmain.h"
#include "common/ini.h"
#include "common/widgets.h"
#include "resources/resources.h"
#include "slicer/dialogs/frmslicer.h"
#include "slicer/dialogs/parampreview.h"
#include "slicer/dialogs/plainslicerhost.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

// Counts the pictures drawn.
class CountingHost : public PlainSlicerHost
{
public:
    QImage renderPreview(GCodeModel *model, int width, int height, Camera &camera, SectionPlanes *section, int layer,
                         int highlightKind, V3f headPosition, WorkArea area) override
    {
        ++renders;
        return PlainSlicerHost::renderPreview(model, width, height, camera, section, layer, highlightKind, headPosition,
                                              area);
    }
    int renders = 0;
};

class PreviewBench
{
public:
    PreviewBench()
    {
        ParamPreview::instance().clock = [this] { return now; };
        dialog = std::make_unique<FrmSlicer>();
        // The benchmark steps the preview itself.
        dialog->findChild<QTimer *>("previewTimer")->blockSignals(true);
        dialog->frmMain = &host;
        dialog->writeParams(host.slicerParams);
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        focus("seInfillDensity");
        // The first slice, the settling after it and the camera's easing behind.
        update(200);
        host.renders = 0;
    }
    ~PreviewBench()
    {
        dialog.reset();
        ParamPreview::release();
    }

    void focus(const char *name)
    {
        dialog->findChild<QWidget *>(name)->setFocus();
        QApplication::processEvents();
    }
    void update(int n = 1, double step = 0.016)
    {
        for (int i = 0; i < n; ++i) {
            now += step;
            dialog->updatePreview();
        }
    }

    double now = 0;
    CountingHost host;
    std::unique_ptr<FrmSlicer> dialog;
};

void BM_PreviewUnchanged(benchmark::State &state)
{
    PreviewBench b;
    for (auto _ : state)
        b.update();
    state.counters["renders"] = b.host.renders;
}

void BM_PreviewRenderOnly(benchmark::State &state)
{
    PreviewBench b;
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.focus(++k % 2 ? "seInfillAngle" : "seInfillDensity");
        state.ResumeTiming();
        b.update();
    }
    state.counters["renders"] = benchmark::Counter(b.host.renders, benchmark::Counter::kAvgIterations);
}

void BM_PreviewSettleEdge(benchmark::State &state)
{
    PreviewBench b;
    auto *box = b.dialog->findChild<QDoubleSpinBox *>("seLayerHeight");
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        box->setValue(++k % 2 ? 0.25 : 0.2);
        b.update();
        // 0.6 s of standing still in three steps (one update advances the settling by at most 0.2 s).
        b.update(3, 0.2);
        state.ResumeTiming();
        b.update(1, 0.2);
    }
    state.counters["gcodeBytes"] = ParamPreview::instance().gcode().size();
    state.counters["layers"] = ParamPreview::instance().model().layerCount();
}

} // namespace

BENCHMARK(BM_PreviewUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewRenderOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewSettleEdge)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The slicer's parallel loops wait passively, as in the programs; the runtime reads the policy when it loads.
    if (!std::getenv("OMP_WAIT_POLICY")) {
        setenv("OMP_WAIT_POLICY", "passive", 1);
        execv("/proc/self/exe", argv);
    }
    return runDialogBenchmarks(argc, argv, "xcb");
}
