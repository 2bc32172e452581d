#pragma once

#include <QElapsedTimer>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// No decoder can be trusted to finish in time on hostile input, and a
// decode cannot be interrupted from outside. While a watchdog lives, a
// thread of its own waits for the deadline (deadlineMs after the timer was
// started); if the deadline comes first, it calls onOverrun, which is
// expected to end the process. Destroying the watchdog before then disarms
// it; if onOverrun has begun by then, the destructor waits for it, so the
// guarded work can never go on past an overrun.
class DecodeWatchdog
{
public:
    DecodeWatchdog(const QElapsedTimer &timer, quint32 deadlineMs, std::function<void()> onOverrun);
    ~DecodeWatchdog();
    DecodeWatchdog(const DecodeWatchdog &) = delete;
    DecodeWatchdog &operator=(const DecodeWatchdog &) = delete;

private:
    void watch(qint64 remainingMs);

    std::function<void()> m_onOverrun;
    std::mutex m_mutex;
    std::condition_variable m_disarmed;
    bool m_armed = true;
    std::thread m_thread;
};
