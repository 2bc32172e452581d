#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at path with exactly these bytes, or leaves it as it was.
// True when the file now holds the bytes.
bool writeFileAtomically(const QString &path, const QByteArray &bytes);
