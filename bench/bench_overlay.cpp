// The painted overlays of one frame of the G-code page at 1280 x 800, as the view paints them over its page:
// four bars of 20 buttons in all, the type legend, the statistics and a block of 33 G-code lines, still and
// while the selected line moves every frame; and the buttons alone. Painted with DejaVu Sans at 14 pixels on
// the offscreen platform.
#include "resources/resources.h"
#include "slicer/view/btnsys.h"
#include "slicer/view/gcodemodel.h"
#include "slicer/view/overlay.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

constexpr int viewWidth = 1280, viewHeight = 800;

// The G-code page's bars: 8 at the top, 6 at the bottom, 3 on each side.
void makeBars()
{
    const struct
    {
        char edge;
        int count;
        bool radio;
    } bars[] = {{'t', 8, true}, {'b', 6, false}, {'l', 3, false}, {'r', 3, false}};
    int icon = 0;
    for (const auto &b : bars) {
        auto *g = new BtnGrp(2, b.edge, 0, b.radio);
        g->slide = 1;
        for (int i = 0; i < b.count; ++i, ++icon)
            new Btn(
                g, QString("Button %1").arg(icon), (icon / 8) * 16 + icon % 8, 0x2060A0, [] {}, [] { return true; });
        if (b.radio)
            g->select(g->first());
    }
    workspace = 2;
    workspacePosition = 2;
}

QByteArray program()
{
    QByteArray text;
    for (int layer = 0; layer < 20; ++layer) {
        text += ";segType:Perimeter\nG1 Z" + QByteArray::number(0.2 * (layer + 1)) + " F1200\n";
        for (int i = 0; i < 100; ++i)
            text += "G1 X" + QByteArray::number(i % 50) + " Y" + QByteArray::number(i / 50) + " E" +
                    QByteArray::number(layer * 100 + i) + "\n";
    }
    return text;
}

struct Frame
{
    Frame() : image(viewWidth, viewHeight, QImage::Format_ARGB32_Premultiplied), painter(&image)
    {
        image.fill(0xFF304050);
        QFont font("DejaVu Sans");
        font.setPixelSize(14);
        painter.setFont(font);
    }
    QImage image;
    QPainter painter;
};

// state.range(0): lines the selected line moves per frame; 0 is a still frame, 1 scrolling through the
// program, where the G-code block is laid out anew in every frame.
void BM_OverlayGCodePage(benchmark::State &state)
{
    GCodeModel model;
    model.reset(Box3f());
    model.appendText(program());
    model.setComplete();

    OverlayInput in;
    in.width = viewWidth;
    in.height = viewHeight;
    in.mode = 6;
    in.showLegend = true;
    in.gcodeColoring = ColorMode::Type;
    in.viewStats = true;
    in.viewGCode = true;
    in.currentGCodeLine = 1000;
    in.gcodeModel = &model;
    in.statsText = printStatsText(model.totals(), false, "PLA=25", QTime(12, 0));

    Frame frame;
    const int step = int(state.range(0));
    for (auto _ : state) {
        paintOverlay(frame.painter, 0, in);
        in.currentGCodeLine = 100 + (in.currentGCodeLine - 100 + step) % 1800;
    }
}

void BM_ButtonsAlone(benchmark::State &state)
{
    Frame frame;
    btnSys.width = viewWidth;
    btnSys.height = viewHeight;
    for (auto _ : state)
        btnSys.draw(frame.painter);
}

} // namespace

BENCHMARK(BM_OverlayGCodePage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ButtonsAlone)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    initResources();
    makeBars();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
