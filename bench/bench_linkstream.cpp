// The printer link streaming a program of 50,000 generated lines to the simulated printer (printersim,
// started from this program's folder) over a pseudo-terminal at 2,500,000 baud, one line per "ok".
// Reports lines per second, the most lines ever seen outstanding (the simulator also exits with an error
// status the moment a line comes while one is unacknowledged), and the CPU time of this process, the host
// side, over the wall time; the simulator's own share beside it.
// A second case times how long the link takes to report a printer whose terminal closes while streaming.
#include "host/comthread.h"
#include "host/printerwire.h"
#include "tests/host/simprinter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int programLines = 50000;

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// User and system time of another process, from /proc.
double childCpuSeconds(qint64 pid)
{
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

QByteArray generatedProgram()
{
    QByteArray program;
    float e = 0;
    for (int i = 0; i < programLines; ++i) {
        e += 0.0473f;
        program += "G1 X" + QByteArray::number(50 + (i % 997) * 0.1, 'f', 3) + " Y" +
                   QByteArray::number(50 + (i % 991) * 0.1, 'f', 3) + " E" + QByteArray::number(e, 'f', 4) + "\n";
    }
    return program;
}

void StreamToPrinterSim(benchmark::State &state)
{
    const QByteArray program = generatedProgram();
    for (auto _ : state) {
        SimPrinter sim(SimPrinter::NoLog);
        if (sim.path.isEmpty()) {
            state.SkipWithError("printersim did not start");
            return;
        }
        ComThread link;
        if (!openLink(link, sim.path)) {
            state.SkipWithError("the link did not open");
            return;
        }
        link.setProgram(program);
        int maxPending = 0;
        QElapsedTimer wall, drain;
        const double cpuBefore = processCpuSeconds();
        const double simCpuBefore = childCpuSeconds(sim.process.processId());
        wall.start();
        drain.start();
        link.startStreaming();
        for (LinkSnapshot now = link.snapshot(); now.runState != RunState::Halted || now.linesOwed != 0;
             now = link.snapshot()) {
            maxPending = std::max(maxPending, now.linesOwed);
            // The panel takes the received text every 100 ms.
            if (drain.elapsed() >= 100) {
                link.takeReceived();
                drain.restart();
            }
            if (now.state != LinkState::Online)
                break;
            QThread::msleep(10);
        }
        const double seconds = wall.nsecsElapsed() * 1e-9;
        const double cpu = processCpuSeconds() - cpuBefore;
        const double simCpu = childCpuSeconds(sim.process.processId()) - simCpuBefore;
        const int lines = link.snapshot().programLinesConsumed;
        state.SetIterationTime(seconds);
        state.counters["lines_per_s"] = lines / seconds;
        state.counters["lines"] = lines;
        state.counters["max_unacked"] = maxPending;
        state.counters["host_cpu_share"] = cpu / seconds;
        state.counters["sim_cpu_share"] = simCpu / seconds;
        state.counters["sim_exit"] = sim.finish();
        if (lines != programLines)
            state.SkipWithError(qPrintable("stopped early: " + link.snapshot().statusText()));
    }
}
BENCHMARK(StreamToPrinterSim)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void ReportDroppedPrinter(benchmark::State &state)
{
    const QByteArray program = generatedProgram();
    for (auto _ : state) {
        SimPrinter sim(SimPrinter::NoLog);
        ComThread link;
        if (sim.path.isEmpty() || !openLink(link, sim.path)) {
            state.SkipWithError("no link");
            return;
        }
        link.setProgram(program);
        link.startStreaming();
        while (link.snapshot().programLinesConsumed < 1000)
            QThread::msleep(1);
        sim.command(printerwire::SimDrop);
        QElapsedTimer wall;
        wall.start();
        while (link.snapshot().state == LinkState::Online && wall.elapsed() < 5000)
            QThread::usleep(100);
        state.SetIterationTime(wall.nsecsElapsed() * 1e-9);
        sim.finish();
    }
}
BENCHMARK(ReportDroppedPrinter)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
