// What one change costs the expert slicer settings dialog, without its preview: the record handed on, the
// comparison of all 84 parameter widgets with the reference (the selected preset), the tab colours, "Load" and the
// three derived size boxes. An edit: one box typed into, the same few widgets differing each time. Flipping: the
// record shown alternates between two presets that differ in 40 values, so that 40 boxes and style sheets change
// each time. The dialog is shown on the offscreen platform; settings go to a temporary folder.
#include "bench/dialogbenchmain.h"
#include "slicer/dialogs/frmslicer.h"
#include "slicer/model/presets.h"
#include "slicer/model/slicerparams.h"

#include "common/ini.h"
#include "resources/resources.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <benchmark/benchmark.h>

namespace {

// Presets "A" (the defaults) and "B" (40 values changed), with "A" selected; B's values.
SlicerParams storePresets()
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
    return b;
}

void BM_EditSteady(benchmark::State &state)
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
    auto *box = dialog.findChild<QDoubleSpinBox *>("seInfillAngle");
    int k = 0;
    for (auto _ : state)
        box->setValue(++k % 2 ? 30 : 45);
}

void BM_ShowFlipping(benchmark::State &state)
{
    const SlicerParams b = storePresets();
    FrmSlicer reopened;
    reopened.writeParams(SlicerParams());
    reopened.show();
    QApplication::processEvents();
    int k = 0;
    for (auto _ : state)
        reopened.writeParams(++k % 2 ? b : SlicerParams());
}

} // namespace

BENCHMARK(BM_EditSteady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShowFlipping)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    return runDialogBenchmarks(argc, argv, "offscreen");
}
