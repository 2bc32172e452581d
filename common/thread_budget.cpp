/*
 * Pairs the number of processors in the calling thread's affinity mask with the thread limit of
 * Qt's global pool.
 */
#include "common/thread_budget.h"

#include <QThreadPool>

#include <sched.h>

int allowedProcessors()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // A failed call counts as one processor, which makes isInline() true.
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&allowed));
}

ThreadBudget currentThreadBudget()
{
    const QThreadPool *pool = QThreadPool::globalInstance();
    return ThreadBudget{allowedProcessors(), pool ? pool->maxThreadCount() : 0};
}
