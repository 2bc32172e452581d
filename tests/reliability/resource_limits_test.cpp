// Runs under resource limits set in the child between fork and exec: too few
// descriptors and too little address space. Whatever the limit, a run ends
// with a result document or exit status 1, never by a signal or a hang, and
// a document it writes is the one a run without limits writes.

#include "app/run_resources.h"
#include "reliability_support.h"
#include "test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <jpeglib.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VANTREL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTREL_UNDER_ASAN 1
#endif
#endif

namespace {

const QStringList kRunFiles = {"r.json", "rgb-histogram.png", "waveform.png", "vectorscope.png"};
const QByteArray kOldResult = "old result document\n";

// The limits a case sets: 0 leaves a limit as it is.
struct Limits
{
    int resource;
    rlim_t soft;
    rlim_t hard;
};

// Descriptors inherited without FD_CLOEXEC would stay open in the tool and
// take numbers below its limit; the test's own runner passes none on.
std::function<void()> limitedChild(const Limits &limits)
{
    return [limits] {
        for (int fd = 3; fd < 1024; ++fd) {
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0 && !(flags & FD_CLOEXEC))
                ::close(fd);
        }
        const rlimit limit{limits.soft, limits.hard};
        ::setrlimit(limits.resource, &limit);
    };
}

class ResourceLimits : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    ChildRun runInto(const QString &outDir, const QString &input, const std::function<void()> &modifier = {})
    {
        QDir().mkpath(outDir);
        return runChild(VANTREL_BINARY, {"--input", input, "--output", outDir + "/r", "--output-dir", outDir}, 60000,
                        modifier);
    }

    // The files of a run of input without limits, keyed by name.
    QMap<QString, QByteArray> plainRun(const QString &input)
    {
        const QString dir = temp.filePath("plain-" + QFileInfo(input).fileName());
        EXPECT_EQ(runInto(dir, input).exitCode, 0);
        QMap<QString, QByteArray> files;
        for (const QString &name : kRunFiles)
            files.insert(name, readFileBytes(dir + "/" + name));
        return files;
    }

    // A run ended by its limit: exit 1, nothing printed, the old document as
    // it was and nothing new beside it.
    void expectRefused(const ChildRun &run, const QString &outDir)
    {
        ASSERT_TRUE(run.finished) << "the run did not end";
        EXPECT_FALSE(run.crashed) << "ended by a signal";
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, QByteArray());
        EXPECT_EQ(readFileBytes(outDir + "/r.json"), kOldResult);
        EXPECT_EQ(entriesOf(outDir), QStringList{"r.json"});
    }

    void expectAsPlain(const ChildRun &run, const QString &outDir, const QMap<QString, QByteArray> &plain)
    {
        ASSERT_TRUE(run.finished) << "the run did not end";
        EXPECT_FALSE(run.crashed) << "ended by a signal";
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, QByteArray());
        for (const QString &name : kRunFiles)
            EXPECT_EQ(readFileBytes(outDir + "/" + name), plain.value(name)) << name.toStdString();
    }

    QTemporaryDir temp;
};

QByteArray smallImage(const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(randomImage(97, 61, QImage::Format_RGB32, 3));
    return bytes;
}

// Qt loads a plugin for each of these formats, and fonts for the labels;
// a plugin or a font it cannot open must not become a problem report or a
// picture without labels.
TEST_F(ResourceLimits, TooFewDescriptors)
{
    const QStringList inputs = {VANTREL_SAMPLE, temp.filePath("small.webp"), temp.filePath("small.jpg")};
    ASSERT_TRUE(writeFileBytes(inputs[1], smallImage("webp")) && writeFileBytes(inputs[2], smallImage("jpeg")));
    ASSERT_GT(descriptorsForARun(), 16);

    enum class Expect { LoaderFails, Refused, AsPlain };
    struct Case
    {
        rlim_t soft;
        rlim_t hard;
        Expect expect;
    };
    const Case cases[] = {
        // The dynamic loader needs a descriptor beyond the standard three to
        // open the tool's libraries, and ends the process before any of its
        // code runs.
        {3, 3, Expect::LoaderFails},
        {4, 4, Expect::Refused},
        {5, 5, Expect::Refused},
        {7, 7, Expect::Refused},
        {8, 8, Expect::Refused},
        {16, 16, Expect::Refused},
        {8, 4096, Expect::AsPlain}, // the soft limit is raised
        {256, 256, Expect::AsPlain},
    };
    for (const QString &input : inputs) {
        const QMap<QString, QByteArray> plain = plainRun(input);
        for (const Case &c : cases) {
            SCOPED_TRACE(QString("%1, RLIMIT_NOFILE %2 (hard %3)").arg(QFileInfo(input).fileName()).arg(c.soft).arg(c.hard).toStdString());
            QTemporaryDir caseDir(temp.filePath("case-XXXXXX"));
            const QString outDir = caseDir.path();
            ASSERT_TRUE(writeFileBytes(outDir + "/r.json", kOldResult));
            const ChildRun run = runInto(outDir, input, limitedChild({RLIMIT_NOFILE, c.soft, c.hard}));
            if (c.expect == Expect::AsPlain) {
                expectAsPlain(run, outDir, plain);
            } else if (c.expect == Expect::Refused) {
                expectRefused(run, outDir);
            } else {
                ASSERT_TRUE(run.finished);
                EXPECT_FALSE(run.crashed);
                EXPECT_EQ(run.exitCode, 127);
                EXPECT_EQ(readFileBytes(outDir + "/r.json"), kOldResult);
                EXPECT_EQ(entriesOf(outDir), QStringList{"r.json"});
            }
        }
    }
}

// A baseline JPEG of width x height 8-bit RGB pixels, a gradient, written a
// row at a time so that the test never holds the decoded picture.
QByteArray gradientJpeg(int width, int height)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * 3);
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            row[std::size_t(x) * 3] = JSAMPLE(x * 255 / width);
            row[std::size_t(x) * 3 + 1] = JSAMPLE(y * 255 / height);
            row[std::size_t(x) * 3 + 2] = JSAMPLE((x + y) & 0xff);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(size));
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

// A 100-megapixel JPEG and PNG, the largest images the tool measures, under
// address-space limits around what a run needs.
TEST_F(ResourceLimits, LittleAddressSpace)
{
#ifdef VANTREL_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space for its shadow memory, so no run "
                    "starts under RLIMIT_AS";
#endif
    const QStringList inputs = {temp.filePath("budget.jpg"), temp.filePath("budget.png")};
    ASSERT_TRUE(writeFileBytes(inputs[0], gradientJpeg(10000, 10000)));
    ASSERT_TRUE(writeFileBytes(inputs[1], blackRgbPng(10000, 10000)));
    constexpr rlim_t MiB = rlim_t(1) << 20;
    // What the run asks for depends on the number of cores and the stack
    // size; 256 MiB is enough on up to eight cores with 8 MiB stacks.
    const bool roomAt256 = addressSpaceForARun() <= 256 * MiB;

    struct Case
    {
        rlim_t soft;
        rlim_t hard;
        bool measured;
    };
    const Case cases[] = {
        {96 * MiB, 96 * MiB, false},
        {128 * MiB, 128 * MiB, false},
        {256 * MiB, 256 * MiB, roomAt256},
        {1024 * MiB, 1024 * MiB, true},
        {128 * MiB, RLIM_INFINITY, true}, // the soft limit is raised
    };
    for (const QString &input : inputs) {
        const QMap<QString, QByteArray> plain = plainRun(input);
        ASSERT_TRUE(plain.value("r.json").contains("\"Pixels\": 100000000"));
        for (const Case &c : cases) {
            SCOPED_TRACE(QString("%1, RLIMIT_AS %2 MiB (hard %3)")
                             .arg(QFileInfo(input).fileName())
                             .arg(c.soft / MiB)
                             .arg(c.hard == RLIM_INFINITY ? QString("unlimited") : QString::number(c.hard / MiB))
                             .toStdString());
            QTemporaryDir caseDir(temp.filePath("case-XXXXXX"));
            const QString outDir = caseDir.path();
            ASSERT_TRUE(writeFileBytes(outDir + "/r.json", kOldResult));
            const ChildRun run = runInto(outDir, input, limitedChild({RLIMIT_AS, c.soft, c.hard}));
            if (c.measured)
                expectAsPlain(run, outDir, plain);
            else
                expectRefused(run, outDir);
        }
    }
}

} // namespace
