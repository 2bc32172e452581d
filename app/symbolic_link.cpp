/*
 * Asks lstat, which examines a link itself and not its target, for the entry's type.
 */
#include "app/symbolic_link.h"

#include "common/native_file_name.h"

#include <sys/stat.h>

bool isSymbolicLink(const QString &nativePath)
{
    struct stat entry;
    if (::lstat(encodeFileName(nativePath).constData(), &entry) != 0)
        return false;
    return S_ISLNK(entry.st_mode);
}
