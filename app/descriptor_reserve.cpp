#include "app/descriptor_reserve.h"

#include <QThread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kFixedDescriptors = 32;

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
