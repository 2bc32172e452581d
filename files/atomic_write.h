#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file called name in the open directory dirFd with exactly
// these bytes, or leaves it as it was. The bytes go to a fresh temporary in
// the same directory, are synced, and the temporary is renamed over the
// name, so the name shows the old content until the new one is complete; a
// failure leaves no temporary. A link, directory, FIFO or anything else but
// a regular file at the name is refused, never written through. True when
// the file now holds the bytes.
bool writeFileAt(int dirFd, const QByteArray &name, const QByteArray &bytes);

// The same for a path: its directory is opened (links on the way followed)
// and the file written there by name.
bool writeFileAtomically(const QString &path, const QByteArray &bytes);

// The same, saying why the file could not be written (the system's message,
// or that something other than a regular file is in the way); empty when
// the file now holds the bytes.
QString atomicWriteErrorAt(int dirFd, const QByteArray &name, const QByteArray &bytes);
QString atomicWriteError(const QString &path, const QByteArray &bytes);
