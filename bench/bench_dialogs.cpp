// One tick of the expert slicer settings dialog, without its preview: the comparison of all 84 parameter widgets
// with the reference (the selected preset, read from its JSON), the tab colours, "Load" and the three derived
// size boxes. Steady: the same few widgets differ on every tick. Flipping: the reference alternates between two
// presets that differ in 40 values, so that 40 style sheets change on every tick. The dialog is shown on the
// offscreen platform; settings go to a temporary folder.
#include "bench/dialogbenchmain.h"
#include "slicer/dialogs/frmslicer.h"
#include "slicer/model/presets.h"
#include "slicer/model/slicerparams.h"

#include "common/ini.h"
#include "resources/resources.h"

#include <QApplication>
#include <QComboBox>
#include <benchmark/benchmark.h>

namespace {

// Presets "A" (the defaults) and "B" (40 values changed), with "A" selected and the widgets showing a few edits.
void storePresets()
{
    SlicerParams b;
    int changed = 0;
    for (const SlicerParamInfo &info : slicerParamTable) {
        if (changed == 40)
            break;
        info.visit(b, [&](auto &field) {
            using T = std::decay_t<decltype(field)>;
            if constexpr (std::is_same_v<T, float>)
                field = info.fromBox(info.minimum + (info.maximum - info.minimum) / 3);
            else if constexpr (std::is_same_v<T, int>)
                field = int(info.minimum + 1);
            else if constexpr (std::is_same_v<T, bool>)
                field = !field;
            else
                field += "; changed\n";
        });
        ++changed;
    }
    SlicerPresets presets;
    presets.StorePreset("A", SlicerParams());
    presets.StorePreset("B", b);
    Ini::setString("Presets", QString::fromUtf8(presets.toJson()));
    Ini::setString("FrmSlicer.cbPreset", "A");
}

void BM_TickSteady(benchmark::State &state)
{
    storePresets();
    SlicerParams edited;
    edited.LayerHeight = 0.3f;
    edited.InfillDensity = 0.2f;
    edited.BrimEnable = true;
    FrmSlicer dialog;
    dialog.writeParams(edited);
    dialog.show();
    QApplication::processEvents();
    for (auto _ : state)
        dialog.on_timer();
}

void BM_TickFlipping(benchmark::State &state)
{
    storePresets();
    FrmSlicer reopened;
    reopened.writeParams(SlicerParams());
    reopened.show();
    QApplication::processEvents();
    auto *combo = reopened.findChild<QComboBox *>("cbPreset");
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        combo->blockSignals(true); // the reference changes, not the widgets
        combo->setCurrentIndex(++k % 2);
        combo->blockSignals(false);
        state.ResumeTiming();
        reopened.on_timer();
    }
}

} // namespace

BENCHMARK(BM_TickSteady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickFlipping)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    return runDialogBenchmarks(argc, argv, "offscreen");
}
