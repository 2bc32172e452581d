#pragma once

// The threads one run may use beside the calling thread, decided once at
// start-up: the processors the process is allowed to run on, and the
// threads of Qt's global pool that were seen to start (the pool is given
// them before anything else runs, and never starts another). Every stage
// that works side by side (counting while decoding, the two halves of a
// whole image, the scopes drawn at once, the font set up while decoding,
// Qt's own drawing) runs its side work on those threads, or inline where
// the budget has none.
struct ThreadBudget
{
    int processors = 1;
    int poolThreads = 0;

    // One processor, or no thread to be had: everything runs on the calling
    // thread, one stage after another.
    bool isInline() const { return processors < 2 || poolThreads < 1; }
};

// The processors this process may run on (its affinity mask); 1 when it
// cannot tell.
int allowedProcessors();

// The budget of this process as it stands: its processors, and the threads
// Qt's global pool may run. For callers that did not decide one at start-up.
ThreadBudget currentThreadBudget();

// A budget that runs everything inline.
inline ThreadBudget inlineThreadBudget()
{
    return ThreadBudget{1, 0};
}
