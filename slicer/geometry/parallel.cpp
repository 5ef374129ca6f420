#include "slicer/geometry/parallel.h"
#include <QString>
#include <algorithm>
#include <omp.h>

ChunkList paralell(int nChunks, int count, const std::function<int(int)> &cost)
{
    QVector<int> costs;
    costs.reserve(qMax(count, 0));
    for (int i = 0; i < count; ++i) {
        const int c = cost(i);
        if (c <= 0)
            throw QString("paralell() invalid work cost (%1) must be greater than 0.").arg(c);
        costs.append(c);
    }
    return splitByCost(nChunks, costs);
}

ChunkList splitByCost(int nChunks, const QVector<int> &costs)
{
    ChunkList chunks;
    if (nChunks <= 0)
        return chunks;
    chunks.reserve(nChunks);
    // 64-bit sums: the callers' totals stay far below 2^31, and larger ones must not overflow.
    qint64 total = 0;
    for (int c : costs)
        total += c;
    const int count = costs.size();
    int k = 0;
    qint64 running = 0;
    qint64 scaled = 0;
    for (int j = 0; j < nChunks; ++j) {
        scaled += total;
        const qint64 target = scaled / nChunks;
        const int begin = k;
        while (running < target && k < count)
            running += costs[k++];
        chunks.append(qMakePair(begin, k));
    }
    return chunks;
}

void spinDelay(int n)
{
    for (int i = 0; i < n; ++i)
        asm volatile("nop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\t"
                     "nop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop");
}

WorkerThread::WorkerThread(int index) : index(index) {}

WorkerThread::~WorkerThread()
{
    tellToQuit();
    wait();
}

void WorkerThread::tellToQuit()
{
    while (state.load() != Idle && state.load() != Quit)
        spinDelay(50);
    const std::lock_guard<std::mutex> lock(mutex);
    state.store(Quit);
    told.notify_one();
}

void WorkerThread::run()
{
    setPriority(QThread::HighPriority);
    // No work is ever handed to a pool thread: it sleeps until told to quit. Spinning or polling here would take
    // processor time from the slicing threads at every start, and polling would delay every exit.
    std::unique_lock<std::mutex> lock(mutex);
    told.wait(lock, [this] { return state.load() == Quit; });
}

static int idealThreads()
{
    return std::min(QThread::idealThreadCount(), 1000);
}

WorkerPool::WorkerPool()
{
    const int c = idealThreads();
    if (c >= 2)
        resize(c - 1);
}

// All are told first and joined after, so that the threads end side by side.
static void endThreads(const QList<WorkerThread *> &leaving)
{
    for (WorkerThread *t : leaving)
        t->tellToQuit();
    qDeleteAll(leaving);
}

WorkerPool::~WorkerPool()
{
    endThreads(threads);
    threads.clear();
}

// Built during static initialisation, before main, and destroyed at exit.
static WorkerPool pool;

WorkerPool &WorkerPool::instance()
{
    return pool;
}

void WorkerPool::resize(int n)
{
    while (threads.size() < n) {
        WorkerThread *t = new WorkerThread(threads.size() + 1);
        t->start(QThread::InheritPriority);
        threads.append(t);
    }
    QList<WorkerThread *> leaving;
    while (threads.size() > n)
        leaving.append(threads.takeLast());
    endThreads(leaving);
}

void WorkerPool::setPriority(QThread::Priority priority)
{
    for (WorkerThread *t : threads)
        t->setPriority(priority);
}

void setThreads(int n, QThread::Priority priority)
{
    WorkerPool &p = WorkerPool::instance();
    p.resize(std::max(std::min(n, QThread::idealThreadCount()), 1) - 1);
    p.setPriority(priority);
    omp_set_num_threads(std::min(n, threadCount()));
#pragma omp parallel
    QThread::currentThread()->setPriority(priority);
}

int threadCount()
{
    return WorkerPool::instance().size() + 1;
}

bool worthParallel(qint64 pixels)
{
    // Below about 1450 x 1450 pixels the split costs as much as it saves (measured on the slicer's layers);
    // inside a parallel loop the other threads are busy with work of their own.
    constexpr qint64 minPixels = qint64(1) << 21;
    return pixels >= minPixels && omp_get_max_threads() > 1 && !omp_in_parallel();
}
