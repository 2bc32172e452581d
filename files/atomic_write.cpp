/*
 * Replaces a file in one step: the bytes are written and synced to a temporary in the target's
 * directory, which is then renamed over the target. The three other entry points end in
 * atomicWriteErrorAt, which runs the helpers in a fixed order: judge the name, create the
 * temporary, set its mode, write, sync, name, rename. The helpers leave the reason for a failure
 * in errno, so nothing that may change errno can come between a failing step and the place that
 * reads it.
 */
#include "files/atomic_write.h"

#include "analysis/native_file_name.h"
#include "files/directory_handle.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A regular file or nothing may stand at the name; mode receives the
// permissions of an existing file, which the new content keeps.
bool mayReplace(int dirFd, const QByteArray &name, mode_t &mode, bool &exists)
{
    // A symbolic link is judged as itself and so fails the S_ISREG test. On false, exists tells
    // the caller which reason applies: true means the wrong kind of file, false means errno holds
    // the cause.
    struct stat info;
    if (::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        exists = false;
        return errno == ENOENT;
    }
    exists = true;
    mode = info.st_mode & 07777;
    return S_ISREG(info.st_mode);
}

QByteArray temporaryName(const QByteArray &name)
{
    // Appends a dot and at most 13 base-36 digits. Uniqueness is not assumed: both callers retry
    // on EEXIST.
    return name + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A write may take only part of the bytes: if 4096 of 10000 are accepted, the next round
        // starts at offset 4096 with 5904 left.
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno, so one is supplied here for the caller to report;
        // it also ends a loop that would make no progress.
        if (written == 0)
            errno = EIO;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

struct Temporary
{
    int fd = -1;
    QByteArray name; // empty while the file has no name (O_TMPFILE)
};

// An unnamed file in the directory, so that a process killed while writing
// leaves nothing behind; a named one where the file system has no O_TMPFILE.
Temporary createTemporary(int dirFd, const QByteArray &name)
{
    Temporary temporary;
    // O_EXCL is absent on purpose here: together with O_TMPFILE it would forbid the later linkat.
    temporary.fd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (temporary.fd >= 0)
        return temporary;
    for (int attempt = 0; attempt < 16 && temporary.fd < 0; ++attempt) {
        temporary.name = temporaryName(name);
        temporary.fd = ::openat(dirFd, temporary.name.constData(),
                                O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0666);
        if (temporary.fd < 0 && errno != EEXIST)
            break;
    }
    // The last name tried may belong to somebody else's file, so it is not kept.
    if (temporary.fd < 0)
        temporary.name.clear();
    return temporary;
}

// Gives an unnamed temporary a fresh name in the directory.
bool nameTemporary(int dirFd, Temporary &temporary, const QByteArray &name)
{
    if (!temporary.name.isEmpty())
        return true;
    // linkat reaches the unnamed file through its /proc link, hence AT_SYMLINK_FOLLOW. It cannot
    // replace an existing name, which is why a fresh name and then a rename are needed.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(temporary.fd);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray candidate = temporaryName(name);
        if (::linkat(AT_FDCWD, self.constData(), dirFd, candidate.constData(), AT_SYMLINK_FOLLOW) == 0) {
            temporary.name = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

QString atomicWriteErrorAt(int dirFd, const QByteArray &name, const QByteArray &bytes)
{
    // A slash would let the name lead out of dirFd.
    if (dirFd < 0 || name.isEmpty() || name.contains('/'))
        return QStringLiteral("not a name in an open directory");
    mode_t mode = 0;
    bool exists = false;
    if (!mayReplace(dirFd, name, mode, exists))
        return exists ? QStringLiteral("a link, directory or other file that is not a regular file is in the way")
                      : systemReason(errno);

    Temporary temporary = createTemporary(dirFd, name);
    if (temporary.fd < 0)
        return systemReason(errno);
    // The chain stops at the first failure. A new file skips fchmod and keeps 0666 less the umask;
    // EPERM from fchmod is tolerated. The sync precedes the rename, so the name never points at
    // content not yet written out.
    const bool ok = (!exists || ::fchmod(temporary.fd, mode) == 0 || errno == EPERM) && writeAll(temporary.fd, bytes)
                    && ::fdatasync(temporary.fd) == 0 && nameTemporary(dirFd, temporary, name)
                    && ::renameat(dirFd, temporary.name.constData(), dirFd, name.constData()) == 0;
    // Saved first, because unlinkat and close may overwrite errno.
    const int error = errno;
    if (!ok && !temporary.name.isEmpty())
        ::unlinkat(dirFd, temporary.name.constData(), 0);
    ::close(temporary.fd); // the content is synced: a failing close changes nothing on disk
    return ok ? QString() : systemReason(error);
}

bool writeFileAt(int dirFd, const QByteArray &name, const QByteArray &bytes)
{
    return atomicWriteErrorAt(dirFd, name, bytes).isEmpty();
}

QString atomicWriteError(const QString &path, const QByteArray &bytes)
{
    // "out/a.png" splits into "out" and "a.png"; a bare "a.png" gives the directory ".".
    const QFileInfo info(path);
    const DirectoryHandle dir = openDirectory(info.path());
    if (!dir.isOpen())
        return systemReason(errno);
    return atomicWriteErrorAt(dir.fd, encodeFileName(info.fileName()), bytes);
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    return atomicWriteError(path, bytes).isEmpty();
}
