#pragma once

// Qt's raster engine, its image conversions and its smooth scaling split a
// large job into parts for QThreadPool::globalInstance() and wait for every
// part. The pool cannot tell when a thread of its fails to start (a process
// or thread limit, RLIMIT_NPROC): it keeps the part for that thread, counts
// the thread as busy for good, and the wait never ends. So the pool gets its
// threads once, before anything else runs, each one seen to start, and
// keeps them for the whole run: it never starts another, however the limit
// changes meanwhile, and parts wait in its queue for the threads it has.
struct QtPoolThreads
{
    bool known = false;    // false: the threads could not be counted, and the pool is left as Qt sets it
    int running = 0;       // threads that started and wait for work
    bool stranded = false; // a thread that never started, which the pool counts as busy forever

    // Qt can split work only over threads that run.
    bool canDraw() const { return !known || running > 0; }
    // Qt's shutdown waits until the pool has no busy thread.
    bool mayShutDownQt() const { return !stranded; }
};

// Gives the global pool one thread per processor the process may run on, or
// as many as can be started, and caps it there.
QtPoolThreads startQtPoolThreads(int processors);
