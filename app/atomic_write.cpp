#include "app/atomic_write.h"

#include <QSaveFile>

bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Unbuffered, so the count that write() reports is what reached the file.
    // Buffered, a write of up to 16 KiB only lands in Qt's buffer, and a flush
    // that then fails (a full disk) goes unnoticed by commit(), which puts the
    // cut-short file in place of the target.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(bytes) != bytes.size())
        return false; // the destructor discards the uncommitted temporary
    return file.commit();
}
