/*
 * Opens, classifies, reads and removes entries below an open directory through the *at system
 * calls, taking links as themselves. openDirectoryBelow walks a relative path one component at a
 * time, and the other calls take an open directory and a single name in it. Paths pass
 * relativePathProblem and names pass isSingleName before they reach the system. Failures come back
 * as values (an errno, a status or false), and treeReadProblem puts a failed read into words.
 */
#include "common/tree_files.h"

#include "common/system_error.h"

#include <QList>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_NOFOLLOW guards only the last component, so a name with a slash could still pass through a
// link; a NUL would cut the name short in constData().
bool isSingleName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

// The directory called name in dirFd, never through a link. A directory
// the user may write into but not list still takes files.
int openDirectoryAt(int dirFd, const QByteArray &name, bool *listable)
{
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    *listable = fd >= 0;
    // Only a refused permission is worth a second try: O_PATH needs no read permission on the
    // directory itself, so one of mode 0300 opens here with listable false. On failure errno is
    // left for the caller.
    if (fd >= 0 || errno != EACCES)
        return fd;
    return ::openat(dirFd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The same, made first when asked and missing.
int openChild(int dirFd, const QByteArray &name, bool create, bool *listable)
{
    int fd = openDirectoryAt(dirFd, name, listable);
    if (fd < 0 && errno == ENOENT && create) {
        // EEXIST means something took the name after the first open. The second open then decides,
        // and still refuses a link or a plain file.
        if (::mkdirat(dirFd, name.constData(), 0777) != 0 && errno != EEXIST)
            return -1;
        fd = openDirectoryAt(dirFd, name, listable);
    }
    return fd;
}

} // namespace

QString relativePathProblem(const QByteArray &path)
{
    if (path.isEmpty())
        return QStringLiteral("it is empty");
    if (path.startsWith('/'))
        return QStringLiteral("it is an absolute path");
    if (path.size() > kTreePathMax)
        return QStringLiteral("it is longer than %1 bytes").arg(kTreePathMax);
    if (path.contains('\0'))
        return QStringLiteral("it holds a NUL byte");
    // split keeps empty parts, so "a//b" and a trailing slash as in "a/" are both refused.
    for (const QByteArray &component : path.split('/')) {
        if (component.isEmpty())
            return QStringLiteral("it has an empty component");
        if (component == "." || component == "..")
            return QStringLiteral("it has a component '%1'").arg(QString::fromLatin1(component));
    }
    return QString();
}

DirectoryHandle openDirectoryBelow(int dirFd, const QByteArray &path, bool create, int *error)
{
    int ignored = 0;
    int &why = error ? *error : ignored;
    why = 0;
    if (dirFd < 0 || !relativePathProblem(path).isEmpty()) {
        why = EINVAL;
        return DirectoryHandle();
    }
    // The handle holds the directory reached so far, and at is only its number. dirFd never goes
    // into a handle, so it stays the caller's.
    DirectoryHandle current;
    int at = dirFd;
    for (const QByteArray &component : path.split('/')) {
        bool listable = false;
        const int next = openChild(at, component, create, &listable);
        if (next < 0) {
            // O_NOFOLLOW | O_DIRECTORY gives ENOTDIR for a link to a
            // directory on some systems: tell a link by its own kind.
            why = errno;
            struct stat st;
            // This call may overwrite errno, hence the copy taken before it. A real directory
            // keeps the errno of the open (EACCES, say), as does a name that can't be looked up.
            if (::fstatat(at, component.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                why = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? why : ENOTDIR;
            return DirectoryHandle();
        }
        current = DirectoryHandle(next, listable);
        at = next;
    }
    return current;
}

TreeEntry treeEntryAt(int dirFd, const QByteArray &name)
{
    struct stat status;
    if (dirFd < 0 || !isSingleName(name) || ::fstatat(dirFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return TreeEntry::Missing;
    return S_ISREG(status.st_mode) ? TreeEntry::Regular : S_ISDIR(status.st_mode) ? TreeEntry::Directory : TreeEntry::Other;
}

TreeFileRead readTreeFile(int dirFd, const QByteArray &name, qint64 cap)
{
    // The status starts as Failed, so the paths that set only error still report a failure.
    TreeFileRead result;
    if (dirFd < 0 || !isSingleName(name)) {
        result.error = EINVAL;
        return result;
    }
    struct stat before;
    // Looking before opening keeps FIFOs and devices from being opened at all.
    if (::fstatat(dirFd, name.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        result.error = errno;
        result.status = errno == ENOENT ? TreeFileRead::Status::Missing : TreeFileRead::Status::Failed;
        return result;
    }
    if (!S_ISREG(before.st_mode)) {
        result.status = TreeFileRead::Status::NotRegular;
        return result;
    }
    if (before.st_size > cap) {
        result.status = TreeFileRead::Status::TooLarge;
        return result;
    }
    // Opened without blocking and without following a link, in case
    // something else took the name since it was looked at.
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno;
        result.status = errno == ELOOP ? TreeFileRead::Status::NotRegular
                        : errno == ENOENT ? TreeFileRead::Status::Missing
                                          : TreeFileRead::Status::Failed;
        return result;
    }
    struct stat opened;
    // This judges the file actually opened, which may not be the one looked at by name.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        result.status = TreeFileRead::Status::NotRegular;
        return result;
    }
    // One byte beyond the cap tells a file that grew past it.
    const qint64 limit = std::min<qint64>(cap + 1, qint64(opened.st_size) + 1);
    // For a file of 100 bytes the buffer is 101: one read takes the content and the next returns
    // 0, with no growth needed.
    result.bytes.resize(qsizetype(limit));
    qint64 filled = 0;
    for (;;) {
        // A full buffer must grow before the next read, since a read of 0 bytes would return 0 and
        // pass for the end of the file. It doubles, to at least 4096 bytes but never beyond cap +
        // 1.
        if (filled == qint64(result.bytes.size())) {
            if (filled > cap)
                break;
            result.bytes.resize(qsizetype(std::min<qint64>(cap + 1, std::max<qint64>(2 * filled, 4096))));
        }
        const ssize_t got = ::read(fd, result.bytes.data() + filled, std::size_t(result.bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Saved before close, which may change errno.
            result.error = errno;
            ::close(fd);
            result.bytes.clear();
            return result;
        }
        if (got == 0)
            break;
        filled += got;
    }
    ::close(fd);
    if (filled > cap) {
        result.bytes.clear();
        result.status = TreeFileRead::Status::TooLarge;
        return result;
    }
    result.bytes.resize(qsizetype(filled));
    result.status = TreeFileRead::Status::Read;
    return result;
}

QString treeReadProblem(const TreeFileRead &read)
{
    switch (read.status) {
    case TreeFileRead::Status::Read:
        return QString();
    case TreeFileRead::Status::Missing:
        return QStringLiteral("it does not exist");
    case TreeFileRead::Status::NotRegular:
        return QStringLiteral("it is not a regular file");
    case TreeFileRead::Status::TooLarge:
        return QStringLiteral("it is larger than any file the batch writes");
    case TreeFileRead::Status::Failed:
        break;
    }
    // A result that is Failed with no errno is worded as an I/O error, not as the text for error
    // 0.
    return systemErrorText(read.error ? read.error : EIO);
}

bool removeTreeEntry(int dirFd, const QByteArray &name)
{
    if (dirFd < 0 || !isSingleName(name))
        return false;
    // Without AT_REMOVEDIR a directory is refused, and a name already gone counts as removed.
    return ::unlinkat(dirFd, name.constData(), 0) == 0 || errno == ENOENT;
}
