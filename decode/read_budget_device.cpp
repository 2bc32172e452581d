#include "decode/read_budget_device.h"

ReadBudgetDevice::ReadBudgetDevice(QIODevice &inner, qint64 budget) : inner(inner), remaining(budget)
{
    // Unbuffered: every byte asked for is a byte read through inner, and
    // counted, once.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 ReadBudgetDevice::readData(char *data, qint64 maxSize)
{
    if (remaining <= 0 || (inner.pos() != pos() && !inner.seek(pos())))
        return -1;
    const qint64 read = inner.read(data, qMin(maxSize, remaining));
    if (read > 0)
        remaining -= read;
    return read;
}
