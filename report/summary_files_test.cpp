/*
 * Checks the streamed summary against one built from a full list of records, then the messages for
 * files that cannot be written, then the writer that replaces a file whole. Each test works in its
 * own temporary directory and compares what is on disk afterwards. The expected summaries come
 * from summaryCsv and summaryJsonLines, so the tests show that the two ways agree, not what the
 * text itself should be.
 */
#include "report/summary_files.h"

#include "batch/output_names.h"
#include "common/atomic_write.h"
#include "report/summary_columns.h"
#include "report/summary_text.h"
#include "tests/support/report_lists.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/directory_handle.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {
// 20 x 10 = 200 pixels, so clipped_r_pct is 100 x 3 / 200 = 1.5; rows left out, such as Mean G,
// come out as null.
const QByteArray measured = R"({"data": {"Vantrel": {"value": [{"Width": 20}, {"Height": 10}, {"Pixels": 200},
    {"Mean R": 141.9}, {"Alpha Pixels": 0}, {"Clipped R": 3}]}}})";
// The comma and the double quotes in the reason force its CSV cell to be quoted.
const QByteArray problemReport = R"({"data": {"Vantrel": {"value": [{"Status": "UnsupportedOrMalformed"},
    {"Reason": "the file, \"x\", cannot be decoded"}]}}})";
// Dark enough to be underexposed at the default thresholds.
const QByteArray darkQuality = R"({"qc_schema": 1, "pixels": 200, "luma": {"mean": 30, "p01": 0, "p99": 100,
    "below_16": 150, "above_235": 0}, "all_channels_255": 10, "all_channels_0": 11, "chroma": {"mean": 0.25}})";
const QByteArray source = R"({"type": "png", "identity": "size=1"})";

// The fallback text keeps a missing file from passing for an empty one.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool putFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Hidden entries are listed too, so that a leftover temporary file shows whatever its name.
QStringList entriesOf(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The summary written record by record, against the files made at once from
// every record read one after another: the same bytes for every kind of
// record, for names that CSV, JSON and spreadsheets treat specially, and in
// list order across the chunks that are read ahead on other threads.
TEST(SummaryFiles, StreamedFilesEqualTheWholeList)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Kind
    {
        QByteArray image; // the path in images.list
        QList<QPair<QString, QByteArray>> files;
    };
    const QList<Kind> kinds = {
        {"measured.png", {{"result.json", measured}, {"source.json", source}}},
        {"dark/flagged.png", {{"result.json", measured}, {"qc.json", darkQuality}, {"source.json", source}}},
        {"=problem,\"quoted\".png", {{"result.json", problemReport}, {"source.json", source}}},
        {"failed\nline.png", {{"source.json", source}}},
        {"broken.png", {{"result.json", "{\"data\": "}}},
        {"bad\xff%.png", {{"result.json", measured}}},
        {"caf\xc3\xa9 \xef\xbc\x8b.png", {{"result.json", measured}}},
        {"not-run.png", {}},
    };
    // Enough images for several chunks, the kinds spread over them and
    // around their edges; the images between are not run, each by its name.
    QList<QByteArray> images;
    for (int i = 0; i < 5000; ++i) {
        // 7 and 8 have no common factor, so consecutive images run through all eight kinds, and i
        // / 2047 shifts the cycle by one at 2047 and again at 4094. For i = 97 the index is 679 %
        // 8 = 7, the kind without files.
        const Kind &kind = kinds[(i * 7 + i / 2047) % kinds.size()];
        // Special are the 52 multiples of 97, the 20 images from 2040 to 2059 and the last nine,
        // so 81 of the 5000 get a kind and few files are needed.
        const bool special = i % 97 == 0 || (i >= 2040 && i < 2060) || i > 4990;
        const QByteArray image = special ? QByteArray::number(i) + "/" + kind.image
                                         : "n/" + QByteArray::number(i) + ".png";
        images.append(image);
        if (!special)
            continue;
        for (const auto &[file, bytes] : kind.files)
            ASSERT_TRUE(putFile(dir.filePath(outputName(image) + "/" + file), bytes));
    }
    // The directory made below needs an image that got no result.json of its own; this check stops
    // the test if the spread of kinds changes.
    ASSERT_EQ(images[97], "97/not-run.png");
    ASSERT_TRUE(QDir(dir.path()).mkpath("97/not-run.png/result.json")) << "a directory where the document should be";

    QList<ImageRecord> records;
    for (const QByteArray &image : images) {
        const QString name = outputName(image);
        // The handle is a temporary that lives to the end of this statement, so it outlasts the
        // read that uses its descriptor.
        records.append(readRecord(openDirectory(dir.path()).fd, name));
        // These default settings have to equal the rules in the BatchSettings() passed below, or
        // the flags columns would differ.
        raiseFlags(&records.last(), FlagSettings());
    }
    std::array<bool, kFlagCount> failOn{};
    failOn[std::size_t(Flag::Underexposed)] = true;

    const SummaryOutcome outcome = writeSummaryFiles(dir.path(), nulList(images), BatchSettings(), failOn);
    EXPECT_EQ(outcome.failures, QStringList());
    EXPECT_EQ(fileBytes(dir.filePath("summary.csv")), summaryCsv(records));
    EXPECT_EQ(fileBytes(dir.filePath("summary.jsonl")), summaryJsonLines(records));
    const Tally expected = tallyRecords(records);
    EXPECT_EQ(tallyText(outcome.tally, std::nullopt), tallyText(expected, std::nullopt));
    // Without these checks the comparisons above could pass on a list with no flagged, problem or
    // failed image.
    EXPECT_GT(expected.flagCounts[std::size_t(Flag::Underexposed)], 0);
    EXPECT_GT(expected.problems, expected.failed);
    EXPECT_GT(expected.failed, 0);
    EXPECT_TRUE(outcome.flagRaised);

    failOn = {};
    failOn[std::size_t(Flag::Transparent)] = true;
    // The dark images still raise Underexposed; only the flag asked about has changed, so this
    // shows that other flags do not count.
    EXPECT_FALSE(writeSummaryFiles(dir.path(), nulList(images), BatchSettings(), failOn).flagRaised)
        << "no image is transparent";
}

// Each file that cannot be written gets one line that names it once, the
// page as well as the summary files; what could be written is.
TEST(SummaryFiles, EachFileThatCannotBeWrittenIsNamedOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(putFile(dir.filePath("a.png/result.json"), measured));
    for (const char *blocked : {"summary.jsonl", "report.html"})
        ASSERT_TRUE(QDir(dir.path()).mkpath(blocked)) << "a directory in the way of " << blocked;

    const SummaryOutcome outcome = writeSummaryFiles(dir.path(), nulList(QList<QByteArray>{"a.png"}), BatchSettings(), {});
    const QString inTheWay = QStringLiteral(": a link, directory or other file that is not a regular file is in the way");
    EXPECT_EQ(outcome.failures, QStringList({"cannot write " + dir.filePath("summary.jsonl") + inTheWay,
                                             "cannot write " + dir.filePath("report.html") + inTheWay}));
    EXPECT_EQ(fileBytes(dir.filePath("summary.csv")), summaryCsv({readRecord(openDirectory(dir.path()).fd, "a.png")}));
}

// The file is replaced whole or not at all, and nothing but the file itself
// is ever left beside it.
TEST(AtomicStreamWriter, ReplacesTheFileOnlyWhenComplete)
{
    const QByteArray large(3 << 20, 'n'); // larger than the writer's buffer
    enum class Fault { None, NoCommit, DirectoryInTheWay, FileSizeLimit };
    const struct
    {
        const char *what;
        Fault fault;
    } cases[] = {
        {"complete", Fault::None},
        {"dropped before its commit", Fault::NoCommit},
        {"a directory in the way", Fault::DirectoryInTheWay},
        {"a write that fails halfway", Fault::FileSizeLimit},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString target = dir.filePath("summary.csv");
        if (c.fault == Fault::DirectoryInTheWay)
            ASSERT_TRUE(QDir(dir.path()).mkpath("summary.csv/inside"));
        else
            ASSERT_TRUE(putFile(target, "old"));

        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // The kernel sends SIGXFSZ when a write passes the limit, and its default action ends the
        // process; with the signal ignored, the write fails with EFBIG instead.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (c.fault == Fault::FileSizeLimit) {
            // A limit of 1 MiB against 3 MiB of text makes the write break off partway. Only the
            // soft limit is lowered, because an unprivileged process could not raise a lowered
            // hard limit again.
            const rlimit small{1 << 20, before.rlim_max};
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        QString why;
        {
            // The inner scope destroys the writer before the limit is restored and the files are
            // looked at; in the NoCommit case that destruction is what gives up the new content.
            AtomicStreamWriter writer(target);
            writer.append("head\n");
            writer.append(large);
            writer.append("tail\n");
            if (c.fault != Fault::NoCommit)
                why = writer.commit();
        }
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previousHandler);

        switch (c.fault) {
        case Fault::None:
            EXPECT_EQ(why, QString());
            EXPECT_EQ(fileBytes(target), "head\n" + large + "tail\n");
            break;
        case Fault::NoCommit:
        case Fault::FileSizeLimit:
            EXPECT_EQ(fileBytes(target), "old");
            // Without a commit nothing is reported and why stays empty, whereas the size limit has
            // to give a reason.
            EXPECT_EQ(why.isEmpty(), c.fault == Fault::NoCommit) << why.toStdString();
            break;
        case Fault::DirectoryInTheWay:
            EXPECT_TRUE(why.contains("in the way")) << why.toStdString();
            EXPECT_EQ(entriesOf(target), QStringList{"inside"});
            break;
        }
        EXPECT_EQ(entriesOf(dir.path()), QStringList{"summary.csv"});
    }

    // The parent directory is missing here: the failure comes out at commit, and the directory is
    // not created on the way.
    QTemporaryDir dir;
    AtomicStreamWriter nowhere(dir.filePath("gone/summary.csv"));
    nowhere.append("text");
    EXPECT_EQ(nowhere.commit(), QString::fromLocal8Bit(std::strerror(ENOENT))) << "the system's reason";
    EXPECT_EQ(entriesOf(dir.path()), QStringList());
}
} // namespace
