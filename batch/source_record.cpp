/*
 * Records what an image file is at one moment and converts that record to and from JSON.
 * describeImage opens the file once and takes identity, type and, on request, digest through that
 * one descriptor, falling back to stat() by path only when this fails. The reads share the
 * descriptor's position, so their order matters: the head is read first and the hash goes on
 * behind it. sourceDocument leaves out members that are empty or false, and parseSourceDocument
 * reads their absence back as the same empty or false values.
 */
#include "batch/source_record.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "batch/file_type.h"

namespace {

// A file opened for reading, closed when it goes.
class OpenFile
{
public:
    // O_NONBLOCK matters for a FIFO, whose opening for reading would otherwise wait for a writer
    // before the file's kind could be looked at. O_CLOEXEC keeps the descriptor out of programs
    // the process starts.
    explicit OpenFile(const QByteArray &path)
        : fd_(::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~OpenFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would hold the same descriptor and close it a second time.
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Reads up to `limit` bytes, fewer only at the end of the file; false on an
// error.
bool readUpTo(int fd, qsizetype limit, QByteArray *bytes)
{
    bytes->resize(limit);
    qsizetype filled = 0;
    while (filled < limit) {
        const ssize_t got = ::read(fd, bytes->data() + filled, std::size_t(limit - filled));
        // A signal interrupted the read before it delivered anything, so it is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        // read() may deliver less than was asked for; the loop goes on behind what is there until
        // the limit or the end of the file.
        filled += got;
    }
    bytes->resize(filled);
    return true;
}

// Feeds the rest of the file to the hash; false on a read error.
bool hashRest(int fd, QCryptographicHash *hash)
{
    QByteArray block;
    // A block shorter than 1 MiB does not end the loop, an empty one does: a rest of 1 MiB and 100
    // bytes takes three rounds, of 1048576, 100 and 0 bytes.
    do {
        if (!readUpTo(fd, 1 << 20, &block))
            return false;
        hash->addData(block);
    } while (!block.isEmpty());
    return true;
}

bool isLowerHex(const QString &text, qsizetype digits)
{
    if (text.size() != digits)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

const QString kUnknown = QStringLiteral("unknown");

} // namespace

bool isRunToken(const QString &text)
{
    return isLowerHex(text, 32);
}

// The padding keeps the fraction readable as one: 2 s and 3 ns give 2.000000003, not 2.3.
QString fileIdentity(const struct stat &status)
{
    // No device number: a shared mount has one of its own on each machine
    // that runs jobs, while its inode numbers are the server's.
    return QStringLiteral("size=%1;modified=%2.%3;inode=%4")
        .arg(qint64(status.st_size))
        .arg(qint64(status.st_mtim.tv_sec))
        .arg(qint64(status.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'))
        .arg(quint64(status.st_ino));
}

QString currentIdentity(const QByteArray &path)
{
    struct stat status;
    return ::stat(path.constData(), &status) == 0 ? fileIdentity(status) : QString();
}

SourceRecord describeImage(const QByteArray &path, bool content)
{
    const OpenFile file(path);
    struct stat status;
    // stat() needs no permission to read the file itself, so an unreadable image can still have an
    // identity.
    if (file.fd() < 0 || ::fstat(file.fd(), &status) != 0)
        return {kUnknown, currentIdentity(path), {}, {}, false};
    // fstat() on the open descriptor ties the identity to the very file the bytes are read from,
    // even if another is renamed over the path meanwhile.
    SourceRecord record{kUnknown, fileIdentity(status), {}, {}, false};
    QByteArray head;
    // One byte more than is looked at tells whether those bytes are all.
    if (!S_ISREG(status.st_mode) || !readUpTo(file.fd(), kSniffLength + 1, &head))
        return record;
    record.type = sniffFileType(head, head.size() <= kSniffLength);
    if (content) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // The head has already moved the read position, so it must go into the hash before the
        // rest. For a file holding just abc it is the whole content, and hashRest finds nothing
        // more.
        hash.addData(head);
        if (hashRest(file.fd(), &hash))
            record.sha256 = QString::fromLatin1(hash.result().toHex());
    }
    return record;
}

QString contentHash(const QByteArray &path)
{
    return describeImage(path, true).sha256;
}

QByteArray sourceDocument(const SourceRecord &record)
{
    QJsonObject document{{"type", record.type}, {"identity", record.identity}};
    if (!record.sha256.isEmpty())
        document.insert(QStringLiteral("sha256"), record.sha256);
    if (!record.run.isEmpty())
        document.insert(QStringLiteral("run"), record.run);
    if (record.interrupted)
        document.insert(QStringLiteral("interrupted"), true);
    return QJsonDocument(document).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<SourceRecord> parseSourceDocument(const QJsonObject &document)
{
    const QJsonValue type = document.value(QStringLiteral("type"));
    const QJsonValue identity = document.value(QStringLiteral("identity"));
    const QJsonValue sha256 = document.value(QStringLiteral("sha256"));
    const QJsonValue run = document.value(QStringLiteral("run"));
    const QJsonValue interrupted = document.value(QStringLiteral("interrupted"));
    if (!type.isString() || !fileTypeNames().contains(type.toString()) || !identity.isString())
        return std::nullopt;
    // Only an absent member counts as not taken; a null is a value of the wrong type and is
    // refused.
    if (!sha256.isUndefined() && !(sha256.isString() && isLowerHex(sha256.toString(), 64)))
        return std::nullopt;
    if (!run.isUndefined() && !(run.isString() && isRunToken(run.toString())))
        return std::nullopt;
    if (!interrupted.isUndefined() && interrupted != QJsonValue(true))
        return std::nullopt;
    // toString() of an absent member is an empty string, which is how the record marks a digest or
    // run it does not have.
    return SourceRecord{type.toString(), identity.toString(), sha256.toString(), run.toString(),
                        !interrupted.isUndefined()};
}
