#include "app/run_resources.h"

#include <QThread>

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kFixedDescriptors = 32;
constexpr quint64 kFixedAddressSpace = quint64(160) << 20;
// The tool's own threads besides the main one: the band counter, the font
// set-up, and the waveform and the vectorscope drawn beside the histogram.
constexpr int kOwnThreads = 4;

// Inherited descriptors use up numbers below the limit too, so the free
// ones are counted by taking them.
bool canTake(int count)
{
    std::vector<int> taken;
    taken.reserve(std::size_t(count));
    while (int(taken.size()) < count) {
        const int descriptor = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0)
            break;
        taken.push_back(descriptor);
    }
    const bool enough = int(taken.size()) == count;
    for (const int descriptor : taken)
        ::close(descriptor);
    return enough;
}

// The soft limit may be raised up to the hard one without privileges.
void raiseSoftLimitBy(int count)
{
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    const rlim_t wanted = limit.rlim_cur + rlim_t(count);
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace

int descriptorsForARun()
{
    return kFixedDescriptors + QThread::idealThreadCount();
}

bool reserveDescriptors(int count)
{
    if (canTake(count))
        return true;
    raiseSoftLimitBy(count);
    return canTake(count);
}

quint64 addressSpaceForARun()
{
    // Threads get stacks of RLIMIT_STACK, or 2 MiB when it is unlimited.
    rlimit stack;
    quint64 stackBytes = quint64(8) << 20;
    if (::getrlimit(RLIMIT_STACK, &stack) == 0)
        stackBytes = stack.rlim_cur == RLIM_INFINITY ? quint64(2) << 20 : quint64(stack.rlim_cur);
    return kFixedAddressSpace + quint64(kOwnThreads + QThread::idealThreadCount()) * stackBytes;
}

bool reserveAddressSpace(quint64 bytes)
{
    rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    if (limit.rlim_cur == RLIM_INFINITY)
        return true;
#ifdef __GLIBC__
    // glibc gives each thread that allocates an arena of its own, each
    // reserving 64 MiB of address space: under a limit a few of them take
    // what the decode and fontconfig then miss. One arena for all threads.
    ::mallopt(M_ARENA_MAX, 1);
#endif
    if (limit.rlim_cur >= bytes)
        return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < bytes)
        return false;
    limit.rlim_cur = rlim_t(bytes);
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}
