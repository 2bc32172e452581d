#include "app/qt_pool_threads.h"

#include <QDir>
#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace {

// The threads of this process; 0 when /proc cannot tell.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

QtPoolThreads startQtPoolThreads(int processors)
{
    QtPoolThreads threads;
    QThreadPool *pool = QThreadPool::globalInstance();
    if (!pool || threadCount() == 0)
        return threads;
    threads.known = true;
    pool->setExpiryTimeout(-1);

    // Each started thread holds on to its task until all are started, so
    // that the next task needs a new thread instead of a finished one. The
    // tasks share the semaphores: a thread may still be leaving them after
    // this function has returned.
    struct Gates
    {
        QSemaphore started;
        QSemaphore release;
    };
    const auto gates = std::make_shared<Gates>();
    const int wanted = processors;
    while (threads.running < wanted) {
        const int before = threadCount();
        pool->start([gates] {
            gates->started.release();
            gates->release.acquire();
        });
        // QThread::start returns only once the thread exists or failed to.
        if (threadCount() == before) {
            threads.stranded = true;
            break;
        }
        ++threads.running;
    }
    gates->started.acquire(threads.running);
    gates->release.release(threads.running);
    // Busy counts the stranded thread: with every running thread busy as
    // well, the pool queues new work instead of starting a thread.
    pool->setMaxThreadCount(threads.running + (threads.stranded ? 1 : 0));
    return threads;
}
