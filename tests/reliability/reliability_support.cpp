/*
 * Backs the reliability tests with three kinds of help: mounts and full disks that make writes
 * fail, child processes run under a time limit, and checks on the files a run leaves. Both mount
 * classes first enter the process's private mount namespace and keep any failure as text, so a
 * caller reads error() before relying on the mount. The result checks share one parser, which
 * reports a malformed document through a problem string. The two runners fill the same ChildRun,
 * one through QProcess and one through fork and exec.
 */
#include "reliability_support.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

const ScopeImage kScopeImages[3] = {
    {"rgb-histogram.png", QSize(768, 256)},
    {"waveform.png", QSize(768, 256)},
    {"vectorscope.png", QSize(560, 560)},
};

namespace {

// Reads errno, so it has to be called straight after the failing system call, before anything else
// can overwrite it.
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Order counts as well as spelling: resultProblem compares the whole list, so a renamed, moved or
// added row must be changed here too.
const QStringList kMeasurementRows = {
    "Width",     "Height",   "Pixels",   "Mean R",   "Mean G",           "Mean B",
    "Alpha Pixels", "Clipped R", "Clipped G", "Clipped B", "Shadow R",      "Shadow G",
    "Shadow B",  "Histogram Y Scale", "RGB Histogram", "Waveform", "Vectorscope",
    "Vantrel Analysis Convention"};

QJsonArray rowsIn(const QByteArray &bytes, QString *problem)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        *problem = QStringLiteral("does not parse: ") + error.errorString();
        return {};
    }
    const QJsonObject top = document.object();
    // QJsonObject returns its keys sorted, so the member order in the file does not matter, but an
    // extra or missing member is a problem. A top level that is not an object gives no keys and
    // fails here as well.
    if (top.keys() != QStringList({"data", "result_schema"}) || top.value("result_schema") != QJsonValue(1)) {
        *problem = QStringLiteral("top level is not data and result_schema 1");
        return {};
    }
    const QJsonObject data = top.value("data").toObject();
    if (data.keys() != QStringList({"Vantrel"}) || data.value("Vantrel").toObject().keys() != QStringList({"value"})) {
        *problem = QStringLiteral("data is not {Vantrel: {value: rows}}");
        return {};
    }
    // A value that is not an array becomes an empty one without setting a problem; resultProblem
    // still rejects it, since no names match neither accepted list.
    return data.value("Vantrel").toObject().value("value").toArray();
}

} // namespace

QString enterPrivateMountNamespace()
{
    // The static initialiser runs once per process, so a failure is remembered too and every later
    // caller gets the same text without a retry.
    static const QString result = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return systemError("unshare(CLONE_NEWNS)");
        // Without this, mounts made here would propagate back to the machine.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return systemError("making / private");
        return QString();
    }();
    return result;
}

TmpfsMount::TmpfsMount(const QString &path, qint64 bytes) : m_path(path)
{
    m_error = enterPrivateMountNamespace();
    if (!m_error.isEmpty())
        return;
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
        m_error = systemError("mount -t tmpfs");
}

TmpfsMount::~TmpfsMount()
{
    // An empty error means the mount succeeded. MNT_DETACH lets the unmount go through even while
    // files on it are still open.
    if (m_error.isEmpty())
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

ReadOnlyBind::ReadOnlyBind(const QString &path) : m_path(path)
{
    m_error = enterPrivateMountNamespace();
    if (!m_error.isEmpty())
        return;
    const QByteArray native = QFile::encodeName(path);
    // Two calls are needed because the kernel ignores the read-only flag while creating a bind
    // mount; it takes effect only in the remount below.
    if (::mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) != 0) {
        m_error = systemError("mount --bind");
        return;
    }
    // Kept apart from m_error: if the remount fails, the error is set although the bind exists,
    // and the destructor still has to unmount it.
    m_mounted = true;
    if (::mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        m_error = systemError("remount read-only");
}

ReadOnlyBind::~ReadOnlyBind()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

qint64 pagesFor(qint64 bytes)
{
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    // Rounds up: with 4096-byte pages, 4096 bytes take 1 page, 4097 take 2, and 0 take none.
    return (bytes + page - 1) / page;
}

bool leaveFreePages(const QString &dir, qint64 freePages)
{
    const QByteArray native = QFile::encodeName(dir);
    struct statvfs fs;
    // Block counts are used as page counts below, which holds only when the block size equals the
    // page size.
    if (::statvfs(native.constData(), &fs) != 0 || qint64(fs.f_bsize) != ::sysconf(_SC_PAGESIZE))
        return false;
    // With 256 pages available and 4 to be left, the ballast takes 252. A negative result means
    // there is already less room than asked for.
    const qint64 ballastPages = qint64(fs.f_bavail) - freePages;
    if (ballastPages < 0)
        return false;
    QFile ballast(dir + QStringLiteral("/ballast"));
    if (!ballast.open(QIODevice::WriteOnly)
        || ballast.write(QByteArray(ballastPages * fs.f_bsize, 'b')) != ballastPages * qint64(fs.f_bsize))
        return false;
    // Closing flushes what QFile still buffers, so the count read next includes the whole ballast.
    // The file stays in place to keep the space taken.
    ballast.close();
    return ::statvfs(native.constData(), &fs) == 0 && qint64(fs.f_bavail) == freePages;
}

ChildRun runChild(const QString &program, const QStringList &arguments, int timeLimitMs,
                  const std::function<void()> &childModifier, const QString &workingDirectory)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (childModifier)
        process.setChildProcessModifier(childModifier);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    // A child that reads standard input sees its end at once instead of waiting until the time
    // limit.
    process.closeWriteChannel();
    ChildRun run;
    run.finished = process.waitForFinished(timeLimitMs);
    if (!run.finished) {
        // The second wait has no limit, so the child is gone before its status and output are
        // read. A killed run therefore also counts as crashed.
        process.kill();
        process.waitForFinished(-1);
    }
    run.elapsedMs = timer.elapsed();
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.output = process.readAll();
    return run;
}

ChildRun runToolRaw(const std::vector<std::string> &arguments, int timeLimitMs)
{
    ChildRun run;
    int pipeEnds[2];
    // Close-on-exec keeps the original pipe ends out of the tool; the copies dup2 makes in the
    // child do not inherit the flag. On failure the defaults are returned: not finished, exit code
    // -1.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return run;
    std::vector<char *> argv;
    std::string program = VANTREL_BINARY;
    argv.push_back(program.data());
    // execv takes pointers to mutable characters, so argv points into these copies, which must not
    // be resized afterwards. All of it is built before the fork, leaving the child only system
    // calls to make.
    std::vector<std::string> copies = arguments;
    for (std::string &argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    QElapsedTimer timer;
    timer.start();
    const pid_t pid = ::fork();
    // 127 reports that exec failed, and _exit skips the cleanup handlers inherited from the test
    // process.
    if (pid == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    if (pid < 0) {
        ::close(pipeEnds[0]);
        return run;
    }
    // The tool moves its own streams to the null device, so the pipe closes
    // long before the process ends: its end is watched separately.
    char buffer[4096];
    bool pipeOpen = true;
    int status = 0;
    while (true) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            run.finished = true;
            break;
        }
        // The blocking wait reaps the killed child and stores its signal in status, so the run
        // ends up unfinished, crashed and with exit code -1.
        if (timer.elapsed() >= timeLimitMs) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        pollfd readable{pipeEnds[0], POLLIN, 0};
        // The 20 ms poll also paces the loop; once the pipe is closed, the sleep below takes over
        // so that waiting for the exit does not spin.
        if (pipeOpen && ::poll(&readable, 1, 20) > 0) {
            const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
            if (got > 0)
                run.output.append(buffer, got);
            else
                pipeOpen = false;
        } else if (!pipeOpen) {
            ::usleep(20000);
        }
    }
    // Output written just before the exit may still be in the pipe. The zero timeout takes what is
    // there without blocking, even if another process still holds the write end.
    for (pollfd left{pipeEnds[0], POLLIN, 0}; pipeOpen && ::poll(&left, 1, 0) > 0;) {
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        run.output.append(buffer, got);
    }
    ::close(pipeEnds[0]);
    run.elapsedMs = timer.elapsed();
    run.crashed = !WIFEXITED(status);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

QString resultProblem(const QByteArray &bytes)
{
    QString problem;
    const QJsonArray rows = rowsIn(bytes, &problem);
    if (!problem.isEmpty())
        return problem;
    QStringList names;
    for (const QJsonValue &row : rows) {
        // Exactly one member per row makes first() below valid and leaves no second key unnoticed.
        if (row.toObject().size() != 1)
            return QStringLiteral("a row is not an object with one member");
        names << row.toObject().keys().first();
    }
    if (names == QStringList({"Status", "Reason"}) || names == kMeasurementRows)
        return QString();
    return QStringLiteral("rows are ") + names.join(", ");
}

bool isMeasurement(const QByteArray &document)
{
    QString problem;
    const QJsonArray rows = rowsIn(document, &problem);
    // resultProblem accepts both document forms, so the row count is what rules out the two-row
    // status form.
    return problem.isEmpty() && rows.size() == kMeasurementRows.size() && resultProblem(document).isEmpty();
}

QString statusOf(const QByteArray &document)
{
    QString problem;
    const QJsonArray rows = rowsIn(document, &problem);
    // Gives an empty string for a measurement or an unparsable document, since neither has two
    // rows.
    return rows.size() == 2 ? rows.at(0).toObject().value("Status").toString() : QString();
}

bool isCompletePng(const QByteArray &bytes, const QSize &size)
{
    // The explicit length is needed because the literal starts with zero bytes, which would
    // otherwise end the string at once.
    static const QByteArray iend("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    if (!bytes.endsWith(iend))
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QImage image;
    return reader.read(&image) && image.size() == size;
}

QStringList entriesOf(const QString &dir)
{
    // Sorting by name lets tests compare the result with a fixed list; the System flag also brings
    // in broken links and special files.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString firstDirectoryOthersCannotEnter(const QString &path)
{
    // For /a/b/c.png it checks /a/b, then /a, and returns the deepest one that blocks others. The
    // root itself is not checked.
    for (QString dir = QFileInfo(path).absolutePath(); dir != "/"; dir = QFileInfo(dir).path())
        if (!(QFileInfo(dir).permissions() & QFileDevice::ExeOther))
            return dir;
    return QString();
}
