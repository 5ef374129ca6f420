#pragma once
// Splitting of work over the OpenMP threads, and the process-wide thread settings.
#include <QList>
#include <QPair>
#include <QThread>
#include <QVector>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

// Half-open item ranges (begin, end), one per chunk, contiguous and in item order.
using ChunkList = QVector<QPair<int, int>>;

// Splits items 0..count-1 into nChunks contiguous chunks of nearly equal total cost. cost(i) is called once per
// item in ascending order on the calling thread and must be greater than 0; otherwise a QString is thrown.
ChunkList paralell(int nChunks, int count, const std::function<int(int)> &cost);

// Chunk j ends at the first item at which the running cost reaches total·(j+1)/nChunks; the last ends at the
// end. Empty chunks are possible when one item costs more than a chunk's share.
ChunkList splitByCost(int nChunks, const QVector<int> &costs);

// Uses at most n threads (never more than the machine offers) at the given priority from now on: sizes the
// worker pool and the OpenMP thread count. Not safe against concurrent calls; call it from the thread that
// starts the parallel regions. n >= 1.
void setThreads(int n, QThread::Priority priority);

// Pool threads plus the calling thread.
int threadCount();

// Whether a raster operation over this many pixels is worth splitting over the threads: waking them costs
// more than the whole operation on the small planes that most layers have.
bool worthParallel(qint64 pixels);

// Busy-waits n iterations of 16 no-operation instructions; n <= 0 returns at once.
void spinDelay(int n);

// A resident thread that only waits until it is told to quit; the pool's size is the thread count.
class WorkerThread : public QThread
{
public:
    enum State { Idle = 0, Quit = -1 };

    explicit WorkerThread(int index);
    // Tells the thread to quit and joins it.
    ~WorkerThread() override;
    // Tells the thread to quit without waiting for it to end.
    void tellToQuit();

    // Written by the owner under the lock, read by the thread when woken.
    std::atomic<int> state{Idle};
    const int index;

protected:
    void run() override;

private:
    std::mutex mutex;
    std::condition_variable told;
};

// The process-wide set of worker threads; built before main runs, destroyed at exit.
class WorkerPool
{
public:
    WorkerPool();
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    static WorkerPool &instance();

    int size() const { return threads.size(); }
    // Adds or removes threads at the end until the pool holds n.
    void resize(int n);
    void setPriority(QThread::Priority priority);

private:
    QList<WorkerThread *> threads;
};
