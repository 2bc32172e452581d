#pragma once

#include "common/atomic_write.h"

#include <QByteArray>
#include <QString>

// atomicWriteError's yes or no, for the tests that only ask whether the
// file was replaced.
inline bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    return atomicWriteError(path, bytes).isEmpty();
}
