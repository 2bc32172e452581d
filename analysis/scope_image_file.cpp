/*
 * Checks the path for a reparse point before handing the bytes to an atomic write.
 */
#include "analysis/scope_image_file.h"

#include "app/atomic_write.h"
#include "app/reparse_point.h"

#include <QDir>

bool writeScopeImage(const QString &path, const QByteArray &png)
{
    if (isReparsePoint(QDir::toNativeSeparators(path)))
        return false;
    return writeFileAtomically(path, png);
}
