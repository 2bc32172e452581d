/*
 * Asks the system about a path's own entry, by file attributes on Windows and by lstat elsewhere.
 */
#include "app/reparse_point.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include "common/native_file_name.h"

#include <sys/stat.h>
#endif

bool isReparsePoint(const QString &nativePath)
{
#ifdef Q_OS_WIN
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t *>(nativePath.utf16()));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    struct stat entry;
    // Only the last component is left unfollowed; links earlier in the path are still resolved.
    if (::lstat(encodeFileName(nativePath).constData(), &entry) != 0)
        return false;
    return S_ISLNK(entry.st_mode);
#endif
}
