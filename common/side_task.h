#pragma once

#include "common/thread_budget.h"

#include <QSemaphore>
#include <QThreadPool>

#include <functional>
#include <memory>

// Work that runs on a thread of Qt's global pool while the caller goes on,
// and is waited for at the latest when the task goes out of scope. Where the
// budget runs inline, or no thread of the pool is free, the work runs at
// once on the caller's thread instead: slower, with the same result. The
// pool's threads were started and counted at start-up, so a process or
// thread limit shows here as a busy pool, never as a thread that fails to
// start.
class SideTask
{
public:
    // What becomes of the work when no thread runs it: done here at once, or
    // not at all (for work that waits on the caller and so can only run
    // beside it; runsAlongside() tells which happened).
    enum class WithoutThread { RunHere, Drop };

    SideTask(const ThreadBudget &threads, std::function<void()> work,
             WithoutThread withoutThread = WithoutThread::RunHere)
    {
        if (!threads.isInline()) {
            auto finished = std::make_shared<QSemaphore>();
            if (QThreadPool::globalInstance()->tryStart([work, finished] {
                    work();
                    finished->release();
                })) {
                done = std::move(finished);
                return;
            }
        }
        if (withoutThread == WithoutThread::RunHere)
            work();
    }
    ~SideTask() { wait(); }
    SideTask(const SideTask &) = delete;
    SideTask &operator=(const SideTask &) = delete;

    void wait()
    {
        if (done) {
            done->acquire();
            done.reset();
        }
    }

    // True when the work runs beside the caller rather than having run
    // already.
    bool runsAlongside() const { return bool(done); }

private:
    std::shared_ptr<QSemaphore> done;
};
