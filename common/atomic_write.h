#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>

// Replaces the file called name in the open directory dirFd with exactly
// these bytes, or leaves it as it was. The bytes go to a fresh temporary in
// the same directory, are synced, and the temporary is renamed over the
// name, so the name shows the old content until the new one is complete; a
// failure leaves no temporary. A link, directory, FIFO or anything else but
// a regular file at the name is refused, never written through. True when
// the file now holds the bytes.
bool writeFileAt(int dirFd, const QByteArray &name, const QByteArray &bytes);

// One write of writeFileAt, with everything it needs prepared: the bytes and
// the name stay where the caller keeps them, and seed numbers the temporary
// names tried.
struct PreparedWrite
{
    int dirFd = -1;
    const char *name = nullptr;
    const char *bytes = nullptr;
    std::size_t size = 0;
    quint64 seed = 0;
};

// A write of bytes to name in dirFd, whose data must outlive it.
PreparedWrite prepareWrite(int dirFd, const QByteArray &name, const QByteArray &bytes);

// What a prepared write came to: done, or the errno of the step that failed
// (EINVAL for a name that is no single name in an open directory), and
// whether something other than a regular file stands at the name.
struct WriteOutcome
{
    bool done = false;
    bool inTheWay = false;
    int error = 0;
};

// Carries out a prepared write as writeFileAt does. It only makes system
// calls on the prepared memory (no allocation, no lock), so a signal
// handler may call it.
WriteOutcome writeBytesAt(const PreparedWrite &write);

// writeFileAt, saying why the file could not be written (the system's
// message, or that something other than a regular file is in the way);
// empty when the file now holds the bytes.
QString atomicWriteErrorAt(int dirFd, const QByteArray &name, const QByteArray &bytes);

// The same for a path: its directory is opened (links on the way followed)
// and the file written there by name.
QString atomicWriteError(const QString &path, const QByteArray &bytes);

// A file of the same kind written piece by piece, for content too large to
// hold: the pieces go to the temporary as they come (a little at a time,
// through a buffer), and commit() renames it over the name. Until then, and
// for good when anything failed or the writer goes without a commit, the
// name keeps its old content and no temporary is left.
class AtomicStreamWriter
{
public:
    explicit AtomicStreamWriter(const QString &path);
    ~AtomicStreamWriter();
    AtomicStreamWriter(const AtomicStreamWriter &) = delete;
    AtomicStreamWriter &operator=(const AtomicStreamWriter &) = delete;

    // The next bytes of the file; nothing once a step has failed.
    void append(const QByteArray &bytes);

    // Ends the file: empty when the name now holds every byte appended, else
    // why not, as atomicWriteError says it.
    QString commit();

private:
    struct Open;
    static constexpr qsizetype kBufferSize = 1 << 20;

    void flush();

    std::unique_ptr<Open> m_open;
    QByteArray m_buffer;
    QString m_reason; // why the file cannot be written, once known
};
