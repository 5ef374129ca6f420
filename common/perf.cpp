/*
 * Adds up elapsed time and run counts in a map of records keyed by name. Every function here
 * reaches the map through perfRecords(), which picks the calling thread's own map while a
 * PerfLocal is in place and the shared one otherwise. A worker's map is added to the shared one by
 * perfMerge, and perfReport turns the records into a table and empties them.
 */
#include "common/perf.h"

#include "common/utils.h"

#include <QDebug>

void PerfData::begin()
{
    if (running) {
        qDebug().noquote() << QString("perfBegin() '%1' is already running.").arg(name);
        return;
    }
    ++count;
    running = true;
    timer.start();
}

void PerfData::end()
{
    if (!running) {
        qDebug().noquote() << QString("perfEnd() '%1' hasn't started.").arg(name);
        return;
    }
    // Nanoseconds to milliseconds: 2,500,000 ns add 2.5.
    totalMs += timer.nsecsElapsed() * 0.000001;
    running = false;
    timer.invalidate();
}

PerfScope::PerfScope(const QString &name) : name(name)
{
    perfBegin(name);
}

PerfScope::~PerfScope()
{
    perfEnd(name);
}

namespace {

thread_local QMap<QString, PerfData> *localRecords = nullptr;

} // namespace

QMap<QString, PerfData> &perfRecords()
{
    static QMap<QString, PerfData> records;
    return localRecords ? *localRecords : records;
}

// The former target is kept, so PerfLocals can nest. Each must end on the thread that made it, in
// reverse order, and target must outlive it.
PerfLocal::PerfLocal(QMap<QString, PerfData> &target) : previous(localRecords)
{
    localRecords = &target;
}

PerfLocal::~PerfLocal()
{
    localRecords = previous;
}

void perfMerge(const QMap<QString, PerfData> &records)
{
    QMap<QString, PerfData> &all = perfRecords();
    for (const PerfData &d : records) {
        PerfData &sum = all[d.name];
        sum.name = d.name;
        sum.totalMs += d.totalMs;
        sum.count += d.count;
    }
}

void perfBegin(const QString &name)
{
    PerfData &d = perfRecords()[name];
    d.name = name;
    d.begin();
}

void perfEnd(const QString &name)
{
    PerfData &d = perfRecords()[name];
    d.name = name;
    d.end();
}

QString perfReport()
{
    QMap<QString, PerfData> &records = perfRecords();
    float sum = 0;
    for (const PerfData &d : records) {
        // Leaves before the clear below, so the running timer can still be ended and reported
        // later.
        if (d.running) {
            qDebug().noquote() << QString("perfReport() '%1' hasn't stopped when generating report.").arg(d.name);
            return "perfReport() hasn't stopped while generating report";
        }
        sum += d.totalMs;
    }
    QString table = " % | msecs  | cnt | name\r\n";
    // Shares are rounded one by one: 30 ms and 10 ms give 75 and 25, but three equal records give
    // 33 each, under a TOTAL that is always printed as 100.
    for (const PerfData &d : records) {
        // All records at 0 ms have no shares to speak of.
        const int share = sum != 0 ? roundToInt(d.totalMs * 100 / sum) : 0;
        table +=
            QString::asprintf("%3d%9.2f%6d %s\r\n", share, double(d.totalMs), d.count, d.name.toUtf8().constData());
    }
    if (records.size() > 1)
        table += QString::asprintf("%3d%9.2f%6s %s\r\n", 100, double(sum), "", "TOTAL");
    records.clear();
    return table;
}

void perfClear()
{
    perfRecords().clear();
}
