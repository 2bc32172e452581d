#pragma once

#include <QIODevice>

// A read-only view of another random-access device that reads at most a
// given number of bytes through it, wherever they lie: past the budget
// every read fails, so a reader of a file's headers stops with an error
// however many chunks, markers or tags the file holds. Seeks cost nothing.
// Reading moves the other device's position.
class ReadBudgetDevice : public QIODevice
{
public:
    ReadBudgetDevice(QIODevice &inner, qint64 budget);

    bool isSequential() const override { return false; }
    qint64 size() const override { return inner.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QIODevice &inner;
    qint64 remaining;
};
