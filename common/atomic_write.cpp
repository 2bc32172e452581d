#include "common/atomic_write.h"

#include "common/native_file_name.h"
#include "common/directory_handle.h"
#include "common/system_error.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every step below is a plain system call on memory prepared beforehand, so
// that a signal handler may write a file the same way (see writeBytesAt).

// A regular file or nothing may stand at the name; mode receives the
// permissions of an existing file, which the new content keeps.
bool mayReplace(int dirFd, const char *name, mode_t &mode, bool &exists)
{
    struct stat info;
    if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        exists = false;
        return errno == ENOENT;
    }
    exists = true;
    mode = info.st_mode & 07777;
    return S_ISREG(info.st_mode);
}

// Writes value in the given base (digits and lower-case letters) at out,
// which has room for 64 binary digits; returns the end of the digits.
char *formatNumber(char *out, quint64 value, unsigned base)
{
    char digits[64];
    int count = 0;
    do {
        const unsigned digit = unsigned(value % base);
        digits[count++] = char(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value != 0);
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

// "name.<number in base 36>": a name beside the target that no other write
// picks, numbered from the write's random seed.
struct TemporaryName
{
    char text[NAME_MAX + 1];
};

bool makeTemporaryName(TemporaryName &out, const char *name, quint64 number)
{
    char digits[64];
    const size_t digitCount = size_t(formatNumber(digits, number, 36) - digits);
    const size_t length = ::strlen(name);
    if (length + 1 + digitCount > NAME_MAX)
        return false;
    ::memcpy(out.text, name, length);
    out.text[length] = '.';
    ::memcpy(out.text + length + 1, digits, digitCount);
    out.text[length + 1 + digitCount] = '\0';
    return true;
}

bool writeAll(int fd, const char *data, size_t left)
{
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = EIO;
        if (written <= 0)
            return false;
        data += written;
        left -= size_t(written);
    }
    return true;
}

struct Temporary
{
    int fd = -1;
    bool named = false; // false while the file has no name (O_TMPFILE)
    TemporaryName name;
};

// An unnamed file in the directory, so that a process killed while writing
// leaves nothing behind; a named one where the file system has no O_TMPFILE.
Temporary createTemporary(const PreparedWrite &write)
{
    Temporary temporary;
    temporary.fd = ::openat(write.dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (temporary.fd >= 0)
        return temporary;
    for (quint64 attempt = 0; attempt < 16 && temporary.fd < 0; ++attempt) {
        if (!makeTemporaryName(temporary.name, write.name, write.seed + attempt))
            break;
        temporary.fd = ::openat(write.dirFd, temporary.name.text,
                                O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0666);
        if (temporary.fd < 0 && errno != EEXIST)
            break;
    }
    temporary.named = temporary.fd >= 0;
    return temporary;
}

// Gives an unnamed temporary a fresh name in the directory.
bool nameTemporary(const PreparedWrite &write, Temporary &temporary)
{
    if (temporary.named)
        return true;
    char self[32] = "/proc/self/fd/";
    *formatNumber(self + ::strlen(self), quint64(temporary.fd), 10) = '\0';
    for (quint64 attempt = 0; attempt < 16; ++attempt) {
        if (!makeTemporaryName(temporary.name, write.name, write.seed + attempt))
            return false;
        if (::linkat(AT_FDCWD, self, write.dirFd, temporary.name.text, AT_SYMLINK_FOLLOW) == 0) {
            temporary.named = true;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

WriteOutcome failedWith(int error)
{
    WriteOutcome outcome;
    outcome.error = error;
    return outcome;
}

} // namespace

namespace {

// The first steps of every write: the name is checked, what stands there
// may be replaced, and a temporary beside it takes the old file's mode.
WriteOutcome beginWrite(const PreparedWrite &write, Temporary &temporary)
{
    if (write.dirFd < 0 || !write.name || write.name[0] == '\0' || ::strchr(write.name, '/'))
        return failedWith(EINVAL);
    mode_t mode = 0;
    bool exists = false;
    if (!mayReplace(write.dirFd, write.name, mode, exists)) {
        WriteOutcome outcome = failedWith(errno);
        outcome.inTheWay = exists;
        return outcome;
    }
    temporary = createTemporary(write);
    if (temporary.fd < 0)
        return failedWith(errno);
    if (exists && ::fchmod(temporary.fd, mode) != 0 && errno != EPERM) {
        const int error = errno;
        ::close(temporary.fd);
        temporary.fd = -1;
        if (temporary.named)
            ::unlinkat(write.dirFd, temporary.name.text, 0);
        return failedWith(error);
    }
    WriteOutcome outcome;
    outcome.done = true;
    return outcome;
}

// The last steps: with everything written (written true), the temporary is
// synced and renamed over the name; otherwise, or when that fails, it goes.
WriteOutcome endWrite(const PreparedWrite &write, Temporary &temporary, bool written, int writeError)
{
    const bool ok = written && ::fdatasync(temporary.fd) == 0 && nameTemporary(write, temporary)
                    && ::renameat(write.dirFd, temporary.name.text, write.dirFd, write.name) == 0;
    const int error = written ? errno : writeError;
    if (!ok && temporary.named)
        ::unlinkat(write.dirFd, temporary.name.text, 0);
    ::close(temporary.fd); // the content is synced: a failing close changes nothing on disk
    temporary.fd = -1;
    WriteOutcome outcome;
    outcome.done = ok;
    outcome.error = ok ? 0 : error;
    return outcome;
}

QString outcomeReason(const WriteOutcome &outcome)
{
    if (outcome.done)
        return QString();
    if (outcome.inTheWay)
        return QStringLiteral("a link, directory or other file that is not a regular file is in the way");
    if (outcome.error == EINVAL)
        return QStringLiteral("not a name in an open directory");
    return systemErrorText(outcome.error);
}

} // namespace

WriteOutcome writeBytesAt(const PreparedWrite &write)
{
    Temporary temporary;
    const WriteOutcome begun = beginWrite(write, temporary);
    if (!begun.done)
        return begun;
    const bool written = writeAll(temporary.fd, write.bytes, write.size);
    return endWrite(write, temporary, written, errno);
}

PreparedWrite prepareWrite(int dirFd, const QByteArray &name, const QByteArray &bytes)
{
    return PreparedWrite{dirFd, name.constData(), bytes.constData(), size_t(bytes.size()),
                         QRandomGenerator::global()->generate64()};
}

QString atomicWriteErrorAt(int dirFd, const QByteArray &name, const QByteArray &bytes)
{
    return outcomeReason(name.contains('\0') ? failedWith(EINVAL) : writeBytesAt(prepareWrite(dirFd, name, bytes)));
}

bool writeFileAt(int dirFd, const QByteArray &name, const QByteArray &bytes)
{
    return atomicWriteErrorAt(dirFd, name, bytes).isEmpty();
}

QString atomicWriteError(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    const DirectoryHandle dir = openDirectory(info.path());
    if (!dir.isOpen())
        return systemErrorText(errno);
    return atomicWriteErrorAt(dir.fd, encodeFileName(info.fileName()), bytes);
}

struct AtomicStreamWriter::Open
{
    DirectoryHandle directory;
    QByteArray name;
    PreparedWrite write;
    Temporary temporary;
};

AtomicStreamWriter::AtomicStreamWriter(const QString &path) : m_open(new Open)
{
    const QFileInfo info(path);
    m_open->directory = openDirectory(info.path());
    const int openError = errno;
    m_open->name = encodeFileName(info.fileName());
    m_open->write = prepareWrite(m_open->directory.fd, m_open->name, QByteArray());
    if (!m_open->directory.isOpen())
        m_reason = systemErrorText(openError);
    else if (m_open->name.contains('\0'))
        m_reason = outcomeReason(failedWith(EINVAL));
    else
        m_reason = outcomeReason(beginWrite(m_open->write, m_open->temporary));
}

AtomicStreamWriter::~AtomicStreamWriter()
{
    if (m_open->temporary.fd >= 0)
        endWrite(m_open->write, m_open->temporary, false, 0);
}

void AtomicStreamWriter::append(const QByteArray &bytes)
{
    if (!m_reason.isEmpty())
        return;
    m_buffer += bytes;
    if (m_buffer.size() >= kBufferSize)
        flush();
}

void AtomicStreamWriter::flush()
{
    if (m_reason.isEmpty() && !writeAll(m_open->temporary.fd, m_buffer.constData(), size_t(m_buffer.size())))
        m_reason = outcomeReason(endWrite(m_open->write, m_open->temporary, false, errno));
    m_buffer.clear();
}

QString AtomicStreamWriter::commit()
{
    if (m_reason.isEmpty())
        flush();
    if (m_reason.isEmpty() && m_open->temporary.fd >= 0)
        m_reason = outcomeReason(endWrite(m_open->write, m_open->temporary, true, 0));
    return m_reason;
}
