/*
 * Runs a callback on a second thread unless destruction disarms it first; the mutex settles which
 * of the two wins.
 */
#include "analysis/decode_watchdog.h"

#include <chrono>

DecodeWatchdog::DecodeWatchdog(const QElapsedTimer &timer, quint32 deadlineMs, std::function<void()> onOverrun)
    : m_onOverrun(std::move(onOverrun))
{
    if (!m_onOverrun)
        return;
    // With 5000 ms allowed and 6000 elapsed, the wait is 0, not negative.
    const qint64 remainingMs = qMax<qint64>(0, qint64(deadlineMs) - timer.elapsed());
    m_thread = std::thread([this, remainingMs] { watch(remainingMs); });
}

DecodeWatchdog::~DecodeWatchdog()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = false;
    }
    m_disarmed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void DecodeWatchdog::watch(qint64 remainingMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate ignores spurious wakeups and catches a disarm made before this wait began.
    const bool disarmed =
        m_disarmed.wait_for(lock, std::chrono::milliseconds(remainingMs), [this] { return !m_armed; });
    if (!disarmed)
        m_onOverrun(); // with the lock held: the guarded work cannot finish past this point
}
