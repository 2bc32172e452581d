#pragma once

#include "common/atomic_write.h"
#include "common/deadline.h"

#include <QtGlobal>

#include <ctime>

// Ends the run at its deadline, whatever stage it is in: when what remains of
// the deadline has gone by, a timer signal interrupts the thread that armed it,
// carries out the prepared write of the deadline report and ends the
// process, with exit status 0 when the report was written and 1 otherwise.
// It starts no thread, takes no lock and allocates nothing, so it works
// where no thread can be started and while that thread waits inside Qt or
// holds a lock; whatever was still being drawn or decoded is abandoned.
// One alarm at a time in a process; a budget of 0 arms nothing (it has
// passed from the start, and the analysis reports it at its first
// checkpoint). Destroying
// the alarm disarms it; the prepared memory must outlive it.
class DeadlineAlarm
{
public:
    DeadlineAlarm(const Deadline &deadline, const PreparedWrite &report);
    ~DeadlineAlarm();
    DeadlineAlarm(const DeadlineAlarm &) = delete;
    DeadlineAlarm &operator=(const DeadlineAlarm &) = delete;

    bool isArmed() const { return armed; }

private:
    timer_t timer{};
    bool ownsTimer = false;
    bool armed = false;
};
