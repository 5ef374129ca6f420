// Flashes a 256 KiB image into the simulated boot loader (sambasim, started from this program's folder) over
// its USB side, with the real pauses. Reports the whole run, the fixed pauses the boot loader and its applet
// need (pace), the pauses between looks for replies that had not come yet (poll), and the rest: the
// client's own work and the transfer. The rest should stay under 20 % of the whole.
#include "host/fw_tool/flashapplet.h"
#include "host/fw_tool/fwsleep.h"
#include "host/fw_tool/sam-ba.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSerialPort>
#include <benchmark/benchmark.h>

namespace {

constexpr int imageBytes = 256 * 1024;

void FlashIntoSambaSim(benchmark::State &state)
{
    QByteArray image(imageBytes, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + i / 251);
    const QByteArray applet = loadFlashApplet();
    for (auto _ : state) {
        QProcess sim;
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(QDir(QCoreApplication::applicationDirPath()).filePath("sambasim"), QStringList());
        QByteArray ready;
        while (!ready.contains('\n') && sim.waitForReadyRead(10000))
            ready += sim.readAllStandardOutput();
        if (!ready.startsWith("ready ")) {
            state.SkipWithError("sambasim did not start");
            return;
        }
        QSerialPort port(QString::fromLocal8Bit(ready.mid(6).trimmed()));
        port.setBaudRate(2500000);
        if (!port.open(QIODevice::ReadWrite)) {
            state.SkipWithError("the boot loader's terminal did not open");
            return;
        }
        SAM_BA client(&port, applet, image, {});
        resetFwSleepTotals();
        QElapsedTimer clock;
        clock.start();
        const unsigned result = client.Program(SAM_BA::TransferMode::Raw);
        const double total = double(clock.nsecsElapsed()) * 1e-9;
        if (result != SAM_BA::Success) {
            state.SkipWithError("flashing failed");
            return;
        }
        const FwSleepTotals waits = fwSleepTotals();
        const double pace = double(waits.paceNs) * 1e-9;
        const double poll = double(waits.pollNs) * 1e-9;
        state.counters["total_s"] = total;
        state.counters["pace_s"] = pace;
        state.counters["poll_s"] = poll;
        state.counters["rest_s"] = total - pace - poll;
        state.counters["rest_pct"] = 100 * (total - pace - poll) / total;
        sim.closeWriteChannel();
        sim.waitForFinished(5000);
    }
}
BENCHMARK(FlashIntoSambaSim)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
