#pragma once
// Named stopwatches for the heavy steps: perfBegin/perfEnd around a step, totals accumulate per name until
// the next report or clear. The shared records are used from one thread at a time, so no lock; work inside
// parallel loops times into a PerfLocal.
#include <QElapsedTimer>
#include <QMap>
#include <QString>

struct PerfData
{
    QString name;
    QElapsedTimer timer; // invalid while stopped
    bool running = false;
    float totalMs = 0; // sum of the finished runs
    int count = 0;     // runs started

    void begin();
    void end();
};

// Times the scope it lives in under name: perfBegin when made, perfEnd when it goes out of scope, so a step
// that throws still stops its timer.
class PerfScope
{
public:
    explicit PerfScope(const QString &name);
    ~PerfScope();
    PerfScope(const PerfScope &) = delete;
    PerfScope &operator=(const PerfScope &) = delete;

    const QString name;
};

void perfBegin(const QString &name);
void perfEnd(const QString &name);
// The table " % | msecs  | cnt | name" with one line per record in name order and a TOTAL line when there are
// several; lines end with CR LF. Empties the records, unless a timer is still running: then the records stay
// and the result is an error text.
QString perfReport();
void perfClear();

// All records, by name. The functions above work on this map; tools and tests may read or fill it directly.
// On a thread that holds a PerfLocal they work on that object's map instead.
QMap<QString, PerfData> &perfRecords();

// Work handed to other threads times into a map of its own: while a PerfLocal lives, the timers of its
// thread go to target. The thread that owns the shared records adds target to them with perfMerge later.
class PerfLocal
{
public:
    explicit PerfLocal(QMap<QString, PerfData> &target);
    ~PerfLocal();
    PerfLocal(const PerfLocal &) = delete;
    PerfLocal &operator=(const PerfLocal &) = delete;

private:
    QMap<QString, PerfData> *previous;
};

// Adds the totals and counts of finished timers to the records of the calling thread.
void perfMerge(const QMap<QString, PerfData> &records);
