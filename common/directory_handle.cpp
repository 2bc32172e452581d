/*
 * Holds a directory as an owned descriptor that passes from handle to handle by move, so that
 * locking and comparing work on the open directory and not on its path.
 */
#include "common/directory_handle.h"

#include "common/native_file_name.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

DirectoryHandle::DirectoryHandle(DirectoryHandle &&other) noexcept : fd(other.fd), lockable(other.lockable)
{
    // Otherwise the source's destructor would close the descriptor its new owner uses.
    other.fd = -1;
}

DirectoryHandle &DirectoryHandle::operator=(DirectoryHandle &&other) noexcept
{
    if (this != &other) {
        if (fd >= 0)
            ::close(fd);
        fd = other.fd;
        lockable = other.lockable;
        other.fd = -1;
    }
    return *this;
}

DirectoryHandle::~DirectoryHandle()
{
    if (fd >= 0)
        ::close(fd);
}

DirectoryHandle openDirectory(const QString &path)
{
    const QByteArray native = encodeFileName(path);
    if (native.isEmpty())
        return DirectoryHandle();
    const int readable = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable >= 0)
        return DirectoryHandle(readable, true);
    // A directory the user may write into but not list still takes files.
    return DirectoryHandle(::open(native.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

bool lockDirectory(const DirectoryHandle &dir)
{
    // flock() fails on an O_PATH descriptor, so such a handle is refused before the call.
    if (!dir.isOpen() || !dir.lockable)
        return false;
    int result;
    do
        result = ::flock(dir.fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool isSameDirectory(int fdA, int fdB)
{
    struct stat a;
    struct stat b;
    // Inode numbers repeat across devices, so both must match; one S_ISDIR then answers for both
    // descriptors.
    return ::fstat(fdA, &a) == 0 && ::fstat(fdB, &b) == 0 && S_ISDIR(a.st_mode) && a.st_dev == b.st_dev
           && a.st_ino == b.st_ino;
}
