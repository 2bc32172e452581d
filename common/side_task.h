#pragma once

#include <functional>
#include <system_error>
#include <thread>

// Work that runs on a thread of its own while the caller goes on, and is
// waited for at the latest when the task goes out of scope. Where no thread
// can be started (a process or thread limit), the work runs at once on the
// caller's thread instead: slower, with the same result.
class SideTask
{
public:
    explicit SideTask(const std::function<void()> &work)
    {
        try {
            thread = std::thread(work);
        } catch (const std::system_error &) {
            work();
        }
    }
    ~SideTask() { wait(); }
    SideTask(const SideTask &) = delete;
    SideTask &operator=(const SideTask &) = delete;

    void wait()
    {
        if (thread.joinable())
            thread.join();
    }

private:
    std::thread thread;
};
