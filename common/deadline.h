#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

#include <algorithm>

// The time budget of one run, as one value: started once, then asked by
// every stage that may stop for it (the alarm, the band decode, the
// drawing, the checkpoints between stages).
//
// A budget of 0 ms has passed from the start, but it never runs out part
// way through a stage: work under way finishes, so that an input's own
// problem (a file that does not decode) is still reported before the
// deadline.
class Deadline
{
public:
    // Starts the clock now.
    explicit Deadline(quint32 budgetMs) : budget(budgetMs) { clock.start(); }

    quint32 budgetMs() const { return budget; }

    // At a checkpoint: the budget is spent (always, for a budget of 0).
    bool passed() const { return budget == 0 || clock.elapsed() >= qint64(budget); }

    // Part way through a stage: time has run out on a budget that had some.
    bool ranOut() const { return budget > 0 && clock.elapsed() >= qint64(budget); }

    // What is left of a budget that had some; 0 once it has run out, and
    // for a budget of 0.
    qint64 remainingMs() const { return std::max<qint64>(0, qint64(budget) - clock.elapsed()); }

private:
    QElapsedTimer clock;
    quint32 budget;
};
