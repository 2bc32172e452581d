// Runs are bounded whatever the input: in time by the deadline even while a
// decoder is busy, in memory by what the file's container states, and one
// at a time per output directory, so that no run mixes its files with
// another's.

#include "reliability_support.h"
#include "test_support.h"

#include "decode/input_limits.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

class RunBounds : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        out = temp.filePath("out");
        ASSERT_TRUE(QDir().mkpath(out));
    }

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = temp.filePath(name);
        EXPECT_TRUE(writeFileBytes(path, bytes));
        return path;
    }

    QTemporaryDir temp;
    QString out;
};

// A grey progressive JPEG whose last scan is repeated until the file holds
// totalScans scans: each repeat is a few dozen bytes and a whole pass of the
// decoder over the picture.
QByteArray progressiveJpegWithScans(int side, int totalScans)
{
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(128);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(image))
        return QByteArray();
    const QByteArray bytes = buffer.data();
    const qsizetype lastScan = bytes.lastIndexOf("\xff\xda");
    const qsizetype end = bytes.lastIndexOf("\xff\xd9");
    const int scans = jpegScanCount(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size());
    if (lastScan < 0 || end < lastScan || scans > totalScans)
        return QByteArray();
    QByteArray repeated = bytes.left(end);
    for (int i = scans; i < totalScans; ++i)
        repeated += bytes.mid(lastScan, end - lastScan);
    return repeated + bytes.mid(end);
}

// Decoding this file takes the decoder 8 s or more (about 17 ms a scan on
// these machines); a run whose deadline is 500 ms must end soon after it
// with the deadline report, not wait for the decoder.
TEST_F(RunBounds, ADecodeOutlivingTheDeadlineEndsTheRunWithItsReport)
{
    const QByteArray jpeg = progressiveJpegWithScans(6000, kMaxJpegScans);
    ASSERT_FALSE(jpeg.isEmpty());
    const QString input = file("slow.jpg", jpeg);
    ASSERT_TRUE(writeFileBytes(out + "/r.json", "old"));

    const ChildRun run = runChild(VANTREL_RUN_JOB_WITH_DEADLINE, {"500", input, out + "/r", out});
    ASSERT_TRUE(run.finished);
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 0);
    // Generous: the decode alone takes several times longer.
    EXPECT_LT(run.elapsedMs, 4000) << "the run waited for the decoder";
    const QByteArray document = readFileBytes(out + "/r.json");
    EXPECT_TRUE(resultProblem(document).isEmpty()) << document.toStdString();
    EXPECT_EQ(statusOf(document), "QueryError");
    EXPECT_TRUE(document.contains("the analysis exceeded the internal deadline (500 ms)")) << document.toStdString();
    EXPECT_EQ(entriesOf(out), QStringList{"r.json"}) << "scope images or temporaries were left";
}

// The progressive scans of one image are capped as libjpeg-turbo's own tools
// cap them: up to the cap the image is measured, one scan more and it is
// refused before a pixel is decoded.
TEST_F(RunBounds, ProgressiveScansAreCapped)
{
    struct Case
    {
        int scans;
        const char *status; // null: a measurement
    };
    const Case cases[] = {{kMaxJpegScans, nullptr}, {kMaxJpegScans + 1, "UnsupportedOrMalformed"}, {2000, "UnsupportedOrMalformed"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scans);
        const QString input = file(QString("scans-%1.jpg").arg(c.scans), progressiveJpegWithScans(64, c.scans));
        const ChildRun run = runChild(VANTREL_BINARY, {"--input", input, "--output", out + "/r", "--output-dir", out});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0);
        const QByteArray document = readFileBytes(out + "/r.json");
        if (c.status) {
            EXPECT_EQ(statusOf(document), c.status);
            EXPECT_TRUE(document.contains("the file could not be decoded into an image")) << document.toStdString();
        } else {
            EXPECT_TRUE(isMeasurement(document)) << document.toStdString();
        }
    }
}

// Qt's WebP reader takes in all of the data it is given. A small WebP
// padded to 2 GiB (sparse, so the test costs no disk) is measured, and the
// run holds far less memory than the padding.
TEST_F(RunBounds, PaddingBehindAWebPIsNeverRead)
{
    const QString input = temp.filePath("padded.webp");
    ASSERT_TRUE(solidImage(97, 61, Qt::darkCyan).save(input, "WEBP"));
    QFile padded(input);
    ASSERT_TRUE(padded.resize(qint64(2) << 30));

    const ChildRun run = runChild(VANTREL_BINARY, {"--input", input, "--output", out + "/r", "--output-dir", out});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    const QByteArray document = readFileBytes(out + "/r.json");
    EXPECT_TRUE(isMeasurement(document)) << document.toStdString();
    EXPECT_TRUE(document.contains("\"Width\": 97")) << document.toStdString();
    rusage children{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 1024L * 1024) << "peak KiB of a child: the padding was read";
}

// A PNG chunk before the image data that states a length of gigabytes, in
// a file of a few dozen bytes, is reported without the memory it states.
TEST_F(RunBounds, AGigabyteChunkInAPngHeaderIsNeverAllocated)
{
    QByteArray header;
    QBuffer buffer(&header);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(solidImage(9, 4, Qt::red).save(&buffer, "PNG"));
    const QByteArray bytes = header.left(8 + 25) + QByteArray::fromHex("4d7c6d00") + "zTXt" + "Comment";
    const QString input = file("stating.png", bytes);

    const ChildRun run = runChild(VANTREL_BINARY, {"--input", input, "--output", out + "/r", "--output-dir", out});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    const QByteArray document = readFileBytes(out + "/r.json");
    EXPECT_TRUE(document.contains("the image reports no usable dimensions")) << document.toStdString();
    rusage children{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 256L * 1024) << "peak KiB of a child: the chunk was allocated";
}

// A run waits for the lock on its output directory before it writes
// anything, and finishes once the lock is free.
TEST_F(RunBounds, ARunWaitsWhileItsOutputDirectoryIsLocked)
{
    const int dirFd = ::open(QFile::encodeName(out).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd, 0);
    ASSERT_EQ(::flock(dirFd, LOCK_EX), 0);

    QProcess tool;
    tool.start(VANTREL_BINARY, {"--input", VANTREL_SAMPLE, "--output", out + "/r", "--output-dir", out});
    ASSERT_TRUE(tool.waitForStarted());
    // Long enough for an unlocked run to have written its files.
    EXPECT_FALSE(tool.waitForFinished(3000)) << "the run did not wait for the lock";
    EXPECT_EQ(entriesOf(out), QStringList()) << "the run wrote while another held the directory";

    ASSERT_EQ(::flock(dirFd, LOCK_UN), 0);
    ASSERT_TRUE(tool.waitForFinished(60000));
    ::close(dirFd);
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_TRUE(isMeasurement(readFileBytes(out + "/r.json")));
    EXPECT_EQ(entriesOf(out), (QStringList{"r.json", "rgb-histogram.png", "vectorscope.png", "waveform.png"}));
}

// Two runs with different inputs into one directory and one result, round
// after round: whichever finishes last, the document and all three images
// come from the same input.
TEST_F(RunBounds, ConcurrentRunsIntoOneDirectoryNeverMixTheirFiles)
{
    const QStringList files = {"r.json", "rgb-histogram.png", "waveform.png", "vectorscope.png"};
    const QString inputs[2] = {temp.filePath("warm.png"), temp.filePath("cool.png")};
    ASSERT_TRUE(randomImage(300, 200, QImage::Format_RGB32, 11).save(inputs[0]));
    ASSERT_TRUE(solidImage(120, 80, Qt::blue).save(inputs[1]));
    QList<QByteArray> reference[2];
    for (int i = 0; i < 2; ++i) {
        const QString dir = temp.filePath(QString("alone-%1").arg(i));
        ASSERT_TRUE(QDir().mkpath(dir));
        const ChildRun run = runChild(VANTREL_BINARY, {"--input", inputs[i], "--output", dir + "/r", "--output-dir", dir});
        ASSERT_EQ(run.exitCode, 0);
        for (const QString &name : files)
            reference[i] << readFileBytes(dir + "/" + name);
    }

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QProcess runs[2];
        for (int i = 0; i < 2; ++i)
            runs[i].start(VANTREL_BINARY, {"--input", inputs[i], "--output", out + "/r", "--output-dir", out});
        for (QProcess &run : runs) {
            ASSERT_TRUE(run.waitForFinished(60000));
            EXPECT_EQ(run.exitCode(), 0);
        }
        QList<QByteArray> found;
        for (const QString &name : files)
            found << readFileBytes(out + "/" + name);
        EXPECT_TRUE(found == reference[0] || found == reference[1]) << "the files of two runs are mixed";
    }
}

} // namespace
