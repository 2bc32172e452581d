#pragma once

#include <QByteArray>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Helpers for the fault and link tests: mounts that make writes fail even
// for root, running the tool with a changed child process, and checks that a
// file is either untouched or complete.

// The three scope images and their fixed sizes.
struct ScopeImage
{
    const char *name;
    QSize size;
};
extern const ScopeImage kScopeImages[3];

// Mounts made by the tests live in a mount namespace of this test process
// (entered once), so nothing is left mounted if the process dies. Empty when
// that worked; otherwise why not (the caller skips).
QString enterPrivateMountNamespace();

// A tmpfs of the given size at an existing directory, unmounted again on
// destruction. error() is empty when the mount is in place.
class TmpfsMount
{
public:
    TmpfsMount(const QString &path, qint64 bytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;
    const QString &error() const { return m_error; }

private:
    QString m_path;
    QString m_error;
};

// The directory mounted read-only over itself: writes fail with EROFS, also
// for root, whose permission bits would let every write through.
class ReadOnlyBind
{
public:
    explicit ReadOnlyBind(const QString &path);
    ~ReadOnlyBind();
    ReadOnlyBind(const ReadOnlyBind &) = delete;
    ReadOnlyBind &operator=(const ReadOnlyBind &) = delete;
    const QString &error() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    bool m_mounted = false;
};

// Fills the file system holding dir with a ballast file until exactly
// freePages pages of it are left. False when that cannot be arranged.
bool leaveFreePages(const QString &dir, qint64 freePages);

// Pages a file of this many bytes occupies on a page-granular file system.
qint64 pagesFor(qint64 bytes);

struct ChildRun
{
    bool finished = false; // false: it had to be killed at the time limit
    bool crashed = false;
    int exitCode = -1;
    QByteArray output; // standard output and standard error together
    qint64 elapsedMs = 0;
};

// Runs a program to its end (at most timeLimitMs), the modifier running in the
// child between fork and exec.
ChildRun runChild(const QString &program, const QStringList &arguments, int timeLimitMs = 60000,
                  const std::function<void()> &childModifier = {}, const QString &workingDirectory = QString());

// Runs the built tool with arguments passed as raw bytes, so that names that
// are not valid UTF-8 reach it unchanged.
ChildRun runToolRaw(const std::vector<std::string> &arguments, int timeLimitMs = 60000);

// A complete result document: it parses, has the document's shape and either
// the full measurement rows or exactly "Status" and "Reason". Empty when it
// is complete, else what is wrong.
QString resultProblem(const QByteArray &bytes);
bool isMeasurement(const QByteArray &document);
QString statusOf(const QByteArray &document);

// A complete PNG of the given size: ends with its IEND chunk and decodes.
bool isCompletePng(const QByteArray &bytes, const QSize &size);

// The first directory on the way to path (its own directory upwards) that
// users other than its owner cannot enter; empty when they can enter all.
QString firstDirectoryOthersCannotEnter(const QString &path);

// Entries of a directory, "." and ".." left out, hidden files included.
QStringList entriesOf(const QString &dir);
