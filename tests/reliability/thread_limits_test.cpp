// The tool under a limit on its user's processes and threads
// (RLIMIT_NPROC, which counts every task of the user): it ends with the
// files of a run without the limit, or with exit status 1, never by a signal
// and never hanging. A run that is stuck past its deadline, whatever stage
// it is in, ends with the deadline report soon after the deadline.

#include "reliability_support.h"
#include "test_support.h"
#include "support/png_cases.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const QStringList kRunFiles = {"r.json", "rgb-histogram.png", "vectorscope.png", "waveform.png"};

// A user id that no process runs as, so that the limit counts the tool's
// own threads alone; derived from this process's id, so that two test runs
// at once pick different ones.
uid_t unusedUserId()
{
    std::set<uid_t> used;
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile status("/proc/" + pid + "/status");
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("Uid:"))
                for (const QByteArray &field : line.mid(4).simplified().split(' '))
                    used.insert(uid_t(field.toUInt()));
    }
    uid_t uid = uid_t(40000 + ::getpid() % 20000);
    while (used.count(uid))
        ++uid;
    return uid;
}

// Runs in the child between fork and exec: the limit first, since only
// root may set it above the hard limit, then the unprivileged user (the
// kernel does not apply the limit to root). A failure shows as status 97.
std::function<void()> asUserWithProcessLimit(uid_t uid, rlim_t limit)
{
    return [uid, limit] {
        const rlimit nproc{limit, limit};
        if (::setrlimit(RLIMIT_NPROC, &nproc) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(gid_t(uid)) != 0
            || ::setuid(uid) != 0)
            ::_exit(97);
    };
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(image) ? bytes : QByteArray();
}

// Noise whose levels are all even: every other histogram bin is empty, so
// each channel's curve is a comb of tall teeth, which is drawn in strips.
QImage combImage(int width, int height)
{
    QImage image = randomImage(width, height, QImage::Format_RGB32, 31);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] &= 0xfffefefe;
    }
    return image;
}

QByteArray interlacedPng(int width, int height)
{
    png_cases::PngLayout layout = png_cases::pngLayout(PNG_COLOR_TYPE_RGB_ALPHA, 8);
    layout.width = width;
    layout.height = height;
    layout.interlaced = true;
    return png_cases::encodePng(layout);
}

struct Input
{
    const char *fileName;
    QByteArray bytes;
};

// Both decode paths, and sizes on both sides of the 2 x 65,536 pixels from
// which Qt splits a conversion or a blend over its thread pool.
std::vector<Input> inputs()
{
    const QImage noise = randomImage(640, 480, QImage::Format_ARGB32, 7);
    return {
        {"bands.jpg", encoded(noise, "jpeg")},
        {"bands.png", encoded(noise, "png")},
        {"interlaced.png", interlacedPng(500, 400)},
        {"reader.tif", encoded(noise, "tiff")},
        {"reader.webp", encoded(noise, "webp")},
        {"reader.bmp", encoded(randomImage(120, 90, QImage::Format_RGB32, 8), "bmp")},
        {"large.jpg", encoded(randomImage(3000, 2000, QImage::Format_RGB32, 9), "jpeg")},
        {"comb.png", encoded(combImage(1200, 900), "png")},
    };
}

class ThreadLimits : public testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to run the tool as a user of its own under a limit";
        const QString unreachable = firstDirectoryOthersCannotEnter(VANTREL_BINARY);
        if (!unreachable.isEmpty())
            GTEST_SKIP() << "the tool lies in " << unreachable.toStdString() << ", which other users cannot enter";
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(QFile::setPermissions(temp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                           | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                           | QFileDevice::ExeOther));
        uid = unusedUserId();
    }

    QString input(const Input &in)
    {
        const QString path = temp.filePath(in.fileName);
        EXPECT_FALSE(in.bytes.isEmpty()) << in.fileName;
        EXPECT_TRUE(writeFileBytes(path, in.bytes));
        return path;
    }

    // A fresh output directory that the user may write into.
    QString outputDir(const QString &name)
    {
        const QString dir = temp.filePath(name);
        EXPECT_TRUE(QDir().mkpath(dir));
        EXPECT_EQ(::chown(QFile::encodeName(dir).constData(), uid, gid_t(uid)), 0);
        return dir;
    }

    QTemporaryDir temp;
    uid_t uid = 0;
};

QList<QByteArray> filesOf(const QString &dir)
{
    QList<QByteArray> files;
    for (const QString &name : kRunFiles)
        files << readFileBytes(dir + "/" + name);
    return files;
}

// Under limits from one task (the tool alone, no thread at all) up to
// enough for every thread it would start: each run exits 0 with the files
// of an unlimited run, or exits 1 having written nothing; none is killed
// by a signal or hangs. From two tasks on, Qt gets a thread and the run
// succeeds.
TEST_F(ThreadLimits, EveryRunEndsWithTheFilesOfAnUnlimitedRunOrStatusOne)
{
    if (kSanitized)
        GTEST_SKIP() << "at exit LeakSanitizer stops the world with a thread of its own, which the limit refuses";
    for (const Input &in : inputs()) {
        SCOPED_TRACE(in.fileName);
        const QString path = input(in);
        const QString referenceDir = outputDir(QString("reference-") + in.fileName);
        const ChildRun reference = runChild(VANTREL_BINARY, {"--input", path, "--output", referenceDir + "/r",
                                                              "--output-dir", referenceDir});
        ASSERT_EQ(reference.exitCode, 0);
        ASSERT_EQ(entriesOf(referenceDir), kRunFiles);
        for (const rlim_t limit : {1, 2, 3, 4, 6}) {
            SCOPED_TRACE(limit);
            const QString dir = outputDir(QString("limit-%1-%2").arg(limit).arg(in.fileName));
            const ChildRun run =
                runChild(VANTREL_BINARY, {"--input", path, "--output", dir + "/r", "--output-dir", dir}, 60000,
                         asUserWithProcessLimit(uid, limit));
            ASSERT_TRUE(run.finished) << "the run hung";
            EXPECT_FALSE(run.crashed) << "ended by a signal";
            if (limit >= 2) {
                EXPECT_EQ(run.exitCode, 0);
            }
            if (run.exitCode == 0) {
                EXPECT_TRUE(filesOf(dir) == filesOf(referenceDir)) << "the files differ from an unlimited run";
            } else {
                EXPECT_EQ(entriesOf(dir), QStringList()) << "exit status " << run.exitCode;
            }
        }
    }
}

// vantrel-run-job-with-deadline runs the job without the tool's start-up,
// so Qt's thread pool is left as Qt sets it: with no thread to be had, the
// histogram's first large fill waits for ever for a pool thread that never
// starts. Whatever the input and its decode path, the run ends at the
// deadline with its report, the alarm needing no thread.
TEST_F(ThreadLimits, ARunStuckInQtPastTheDeadlineEndsWithTheReport)
{
    for (const Input &in : inputs()) {
        SCOPED_TRACE(in.fileName);
        const QString path = input(in);
        const QString dir = outputDir(QString("stuck-") + in.fileName);
        const ChildRun run = runChild(VANTREL_RUN_JOB_WITH_DEADLINE, {"1500", path, dir + "/r", dir}, 30000,
                                      asUserWithProcessLimit(uid, 1));
        ASSERT_TRUE(run.finished) << "the run hung";
        EXPECT_FALSE(run.crashed) << "ended by a signal";
        EXPECT_EQ(run.exitCode, 0);
        // Generous: the deadline is 1.5 s.
        EXPECT_LT(run.elapsedMs, 6000) << "the run outlived its deadline";
        const QByteArray document = readFileBytes(dir + "/r.json");
        EXPECT_EQ(statusOf(document), "QueryError") << document.toStdString();
        EXPECT_TRUE(document.contains("the analysis exceeded the internal deadline (1500 ms)"));
        EXPECT_EQ(entriesOf(dir), QStringList{"r.json"}) << "scope images or temporaries were left";
    }
}

} // namespace
