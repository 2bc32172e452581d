#include "app/deadline_alarm.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <sys/time.h>
#include <unistd.h>

namespace {

PreparedWrite g_report;
std::atomic<bool> g_pending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler may only touch lock-free atomics");

void reportDeadline(int)
{
    if (!g_pending.exchange(false))
        return; // disarmed meanwhile: the run goes on
    ::_exit(writeBytesAt(g_report).done ? 0 : 1);
}

// A parent may hand down SIGALRM blocked or ignored.
bool installHandler()
{
    struct sigaction action = {};
    action.sa_handler = reportDeadline;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    return ::sigaction(SIGALRM, &action, nullptr) == 0 && ::pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr) == 0;
}

timespec durationOf(qint64 ms)
{
    timespec duration;
    duration.tv_sec = time_t(ms / 1000);
    duration.tv_nsec = long(ms % 1000) * 1000000L;
    return duration;
}

// The signal goes to this thread alone: every other thread may be stuck,
// and this one must not go on to write the run's files meanwhile.
bool startThreadTimer(timer_t &timer, qint64 ms)
{
    sigevent event = {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    event._sigev_un._tid = ::gettid(); // sigev_notify_thread_id, which glibc 2.36 does not name
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0)
        return false;
    itimerspec timing = {};
    timing.it_value = durationOf(ms);
    if (::timer_settime(timer, 0, &timing, nullptr) == 0)
        return true;
    ::timer_delete(timer);
    return false;
}

// Where no POSIX timer can be had, the process timer: its signal goes to
// any thread that does not block it, and the handler works on any of them.
// 0 disarms it.
bool setProcessTimer(qint64 ms)
{
    itimerval timing = {};
    const timespec duration = durationOf(ms);
    timing.it_value.tv_sec = duration.tv_sec;
    timing.it_value.tv_usec = duration.tv_nsec / 1000;
    return ::setitimer(ITIMER_REAL, &timing, nullptr) == 0;
}

} // namespace

DeadlineAlarm::DeadlineAlarm(const Deadline &deadline, const PreparedWrite &report)
{
    if (deadline.budgetMs() == 0 || g_pending.load())
        return;
    // A deadline that ran out before the alarm was armed goes off at once.
    const qint64 deadlineMs = std::max<qint64>(1, deadline.remainingMs());
    g_report = report;
    if (!installHandler())
        return;
    g_pending.store(true);
    ownsTimer = startThreadTimer(timer, deadlineMs);
    armed = ownsTimer || setProcessTimer(deadlineMs);
    if (!armed)
        g_pending.store(false);
}

DeadlineAlarm::~DeadlineAlarm()
{
    if (!armed)
        return;
    g_pending.store(false);
    if (ownsTimer)
        ::timer_delete(timer);
    else
        setProcessTimer(0);
}
