/*
 * Builds small output trees on disk and checks which record each image directory gives. A test
 * writes documents, links or FIFOs under a temporary directory, reads the directories back by name
 * in one call, and compares state, status, flags and summary columns with a table of expectations.
 * The three tests cover how the state follows from the files present, what happens when something
 * other than a plain file or folder has a job's name, and quality figures of the wrong type.
 * GoogleTest makes a new fixture, and so a new tree, for each test, which is why huge.png can be
 * used in two of them.
 */
#include "report/record_reading.h"
#include "report/summary_columns.h"
#include "tests/support/report_lists.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/directory_handle.h"
#include "common/tree_files.h"

#include <sys/stat.h>

#include <map>

namespace {
// Has no Status row, and that makes the record Measured; a document with one reads as a Problem,
// whatever the status says.
const QByteArray measured = R"({"data": {"Vantrel": {"value": [{"Width": 20}, {"Height": 10}, {"Pixels": 200},
    {"Alpha Pixels": 0}]}}})";
// The Status text is expected back unchanged as the record's status, so it need not be one of the
// words used for states.
const QByteArray problemReport = R"({"data": {"Vantrel": {"value": [{"Status": "UnsupportedOrMalformed"},
    {"Reason": "the file cannot be decoded as an image"}]}}})";
// A dark frame of 200 pixels: 150 below 16, 11 at black (5.5 %), 10 at
// white (5 %, the threshold itself).
const QByteArray darkQuality = R"({"qc_schema": 1, "pixels": 200, "luma": {"mean": 30, "p01": 0, "p99": 90,
    "below_16": 150, "above_235": 0}, "all_channels_255": 10, "all_channels_0": 11, "chroma": {"mean": 0.25}})";

// Owns the tree the records are read from. QTemporaryDir deletes it together with the fixture.
class RecordReading : public ::testing::Test
{
protected:
    // Makes the image's directory when needed, so repeated calls fill one directory. A failed
    // ASSERT returns from put only: the calling test is marked as failed but goes on.
    void put(const QString &name, const QString &file, const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(name));
        QFile out(dir.filePath(name + "/" + file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The file is flushed and closed when out is destroyed at the end of put, so the bytes are
        // there before any record is read.
        out.write(bytes);
    }

    // Each record by path, read at the default thresholds.
    std::map<QString, ImageRecord> read(const QStringList &names)
    {
        // Keyed by path, so a name given twice would leave only its later record.
        std::map<QString, ImageRecord> records;
        for (const ImageRecord &record : readRecords(dir.path(), names, FlagSettings()))
            records[record.path] = record;
        return records;
    }

    static QJsonValue value(const ImageRecord &record, const QString &column)
    {
        for (const SummaryColumn &c : summaryColumns()) {
            if (c.name == column)
                return summaryValue(record, c);
        }
        // Without this failure a misspelt column would pass the isNull checks, since a default
        // QJsonValue is null.
        ADD_FAILURE() << "no column " << column.toStdString();
        return {};
    }

    QTemporaryDir dir;
};

TEST_F(RecordReading, StatusesTellWhetherTheJobRan)
{
    // The full set of files: this is the one case where type, quality flags and thumbnail are all
    // expected.
    put("ok.png", "result.json", measured);
    put("ok.png", "source.json", R"({"type": "png", "identity": "size=1"})");
    put("ok.png", "qc.json", darkQuality);
    put("ok.png", "thumbnail.jpg", "jpeg");
    put("problem.png", "result.json", problemReport);
    put("problem.png", "source.json", R"({"type": "gif", "identity": "size=1"})");
    // Left from an earlier run that measured the image: not this document's.
    put("problem.png", "qc.json", darkQuality);
    put("problem.png", "thumbnail.jpg", "jpeg");
    // A source.json without a result tells that the job was begun, so the image is failed and not
    // "not-run"; its type is still taken.
    put("failed.png", "source.json", R"({"type": "text", "identity": "size=1"})");
    put("broken.png", "source.json", R"({"type": "png", "identity": "size=1"})");
    // Cut off in the middle of the JSON: the result counts as there but unreadable, while the type
    // still comes from source.json.
    put("broken.png", "result.json", R"({"data": )");
    put("old.png", "result.json", measured);
    // Valid JSON, but an array where an object is needed, which is as unreadable as broken text.
    put("old-broken.png", "result.json", "[1]");
    // State and status are separate: a document that gives "ok" or "not-run" as its Status is
    // still a Problem and gets the problem flag.
    put("claims-ok.png", "result.json", R"({"data": {"Vantrel": {"value": [{"Status": "ok"}, {"Reason": "x"}]}}})");
    put("claims-not-run.png", "result.json",
        R"({"data": {"Vantrel": {"value": [{"Status": "not-run"}, {"Reason": "x"}]}}})");
    put("claims-not-run.png", "source.json", "{}");
    // A directory with no files in it must read like never-made.png, which has no directory at
    // all.
    ASSERT_TRUE(QDir(dir.path()).mkpath("empty-dir.png"));
    // A directory named result.json: the name is taken but cannot be read as a document, so the
    // image is failed, not "not-run".
    ASSERT_TRUE(QDir(dir.path()).mkpath("unreadable.png/result.json"));
    // Ended by the batch when it stopped; a document beside it says the job
    // finished after all, and a marker of another shape is no marker.
    put("interrupted.png", "source.json", R"({"type": "png", "identity": "size=1", "interrupted": true})");
    put("interrupted-then-measured.png", "source.json", R"({"type": "png", "identity": "size=1", "interrupted": true})");
    put("interrupted-then-measured.png", "result.json", measured);
    // A string where a boolean belongs. The whole source.json then counts for nothing but being
    // there: the state is Failed and the type is expected empty, although the file says png.
    put("claims-interrupted.png", "source.json", R"({"type": "png", "identity": "size=1", "interrupted": "yes"})");
    put("claims-interrupted-status.png", "result.json",
        R"({"data": {"Vantrel": {"value": [{"Status": "interrupted"}, {"Reason": "x"}]}}})");

    // One row for each directory made above, and never-made.png. An empty flags text means that no
    // flag is raised.
    const struct
    {
        QString name;
        ImageRecord::State state;
        QString status, type, flags;
        bool thumbnail;
    } cases[] = {
        {"ok.png", ImageRecord::State::Measured, "ok", "png", "underexposed;shadows-crushed", true},
        {"problem.png", ImageRecord::State::Problem, "UnsupportedOrMalformed", "gif", "problem", false},
        {"failed.png", ImageRecord::State::Failed, "failed", "text", "problem", false},
        {"broken.png", ImageRecord::State::Failed, "failed", "png", "problem", false},
        {"old.png", ImageRecord::State::Measured, "ok", "", "", false},
        {"old-broken.png", ImageRecord::State::Failed, "failed", "", "problem", false},
        {"claims-ok.png", ImageRecord::State::Problem, "ok", "", "problem", false},
        {"claims-not-run.png", ImageRecord::State::Problem, "not-run", "", "problem", false},
        {"unreadable.png", ImageRecord::State::Failed, "failed", "", "problem", false},
        {"empty-dir.png", ImageRecord::State::NotRun, "not-run", "", "not-run", false},
        {"never-made.png", ImageRecord::State::NotRun, "not-run", "", "not-run", false},
        {"interrupted.png", ImageRecord::State::Interrupted, "interrupted", "png", "not-run", false},
        {"interrupted-then-measured.png", ImageRecord::State::Measured, "ok", "png", "", false},
        {"claims-interrupted.png", ImageRecord::State::Failed, "failed", "", "problem", false},
        {"claims-interrupted-status.png", ImageRecord::State::Problem, "interrupted", "", "problem", false},
    };
    QStringList names;
    for (const auto &c : cases)
        names.append(c.name);
    // All are read in one call, so a broken directory must not disturb the records of its
    // neighbours either.
    const std::map<QString, ImageRecord> records = read(names);
    for (const auto &c : cases) {
        const ImageRecord &record = records.at(c.name);
        EXPECT_EQ(record.state, c.state) << c.name.toStdString();
        EXPECT_EQ(record.status, c.status) << c.name.toStdString();
        EXPECT_EQ(record.type, c.type) << c.name.toStdString();
        EXPECT_EQ(flagText(record.flags), c.flags) << c.name.toStdString();
        EXPECT_EQ(record.thumbnail, c.thumbnail) << c.name.toStdString();
    }
    // 11 of 200 pixels are 5.5 %. Both this and 0.25 are exact in binary, so no tolerance is
    // needed.
    EXPECT_EQ(value(records.at("ok.png"), "all_0_pct").toDouble(), 5.5);
    EXPECT_EQ(value(records.at("ok.png"), "chroma_mean").toDouble(), 0.25);
    // The qc.json beside the problem document has a luma mean of 30; null shows that it was not
    // taken.
    EXPECT_TRUE(value(records.at("problem.png"), "luma_mean").isNull());
    EXPECT_TRUE(value(records.at("old.png"), "type").isNull());
    EXPECT_EQ(records.at("unreadable.png").reason, "the result document cannot be read");
}

// Whatever stands in place of a folder or file of a job's (a link, a FIFO,
// a device, a file far larger than any document) is never followed or read
// without bound: the record reads as a broken one.
TEST_F(RecordReading, WhatStandsInPlaceOfTheJobsFilesIsNeverFollowed)
{
    // Holds documents that would read as measured, with quality figures. If a link were followed,
    // the state would come out as Measured instead of Failed.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    for (const QString &folder : {QString("elsewhere.png"), QString("above/linked-above.png")}) {
        ASSERT_TRUE(QDir(outside.path()).mkpath(folder));
        for (const auto &[file, bytes] : {std::pair{"result.json", measured}, std::pair{"qc.json", darkQuality}}) {
            QFile out(outside.filePath(folder + "/" + file));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
    }
    ASSERT_TRUE(QFile::link(outside.filePath("elsewhere.png"), dir.filePath("linked.png")));
    // Here the image's own directory is a real one and only its parent is a link, so checking just
    // the last component would not be enough.
    ASSERT_TRUE(QFile::link(outside.filePath("above"), dir.filePath("above")));
    // A plain blocking open of a FIFO for reading waits until a writer comes. None does here, so a
    // reader that opened it so would hang the test.
    const auto fifo = [&](const QString &name, const QString &file) {
        ASSERT_TRUE(QDir(dir.path()).mkpath(name));
        ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(name + "/" + file)).constData(), 0600), 0);
    };
    fifo("fifo.png", "result.json");
    // No result.json here: whatever has the name source.json makes the image failed, even when it
    // cannot be read.
    fifo("source-fifo.png", "source.json");
    ASSERT_TRUE(QDir(dir.path()).mkpath("zero.png"));
    // Reading the device gives zero bytes without end, so a reader that followed the link and
    // waited for the end would not return.
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("zero.png/result.json")));
    // Spaces after the object leave the JSON valid, so only its size, past the cap by the length
    // of the document itself, can make it fail.
    put("huge.png", "result.json", measured + QByteArray(kTreeDocumentCap, ' '));
    put("qc-fifo.png", "result.json", measured);
    // A qc.json that cannot be read costs the record its quality figures only; the image stays
    // Measured.
    fifo("qc-fifo.png", "qc.json");
    put("qc-zero.png", "result.json", measured);
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("qc-zero.png/qc.json")));
    // The link leads to an existing file, yet the thumbnail must count as absent.
    ASSERT_TRUE(QFile::link(outside.filePath("elsewhere.png/result.json"), dir.filePath("qc-zero.png/thumbnail.jpg")));

    const struct
    {
        QString name;
        ImageRecord::State state;
        bool quality;
    } cases[] = {
        {"linked.png", ImageRecord::State::Failed, false},
        {"above/linked-above.png", ImageRecord::State::Failed, false},
        {"fifo.png", ImageRecord::State::Failed, false},
        {"source-fifo.png", ImageRecord::State::Failed, false},
        {"zero.png", ImageRecord::State::Failed, false},
        {"huge.png", ImageRecord::State::Failed, false},
        {"qc-fifo.png", ImageRecord::State::Measured, false},
        {"qc-zero.png", ImageRecord::State::Measured, false},
    };
    QStringList names;
    for (const auto &c : cases)
        names.append(c.name);
    const std::map<QString, ImageRecord> records = read(names);
    for (const auto &c : cases) {
        const ImageRecord &record = records.at(c.name);
        EXPECT_EQ(record.state, c.state) << c.name.toStdString();
        EXPECT_EQ(record.status, c.state == ImageRecord::State::Failed ? "failed" : "ok") << c.name.toStdString();
        EXPECT_EQ(!record.quality.isEmpty(), c.quality) << c.name.toStdString();
        EXPECT_FALSE(record.thumbnail) << c.name.toStdString();
    }
}

TEST_F(RecordReading, QualityFiguresOfTheWrongTypeAreLeftOut)
{
    // In bad-pixels.png the counts are numbers but the total is a string, so no share can be
    // formed; no-pixels.png would divide 0 by 0; fractional.png has a total that is not whole; in
    // huge.png 1e999 is beyond a double and 1e300 of 1 pixel is no possible share.
    const QList<QPair<const char *, QByteArray>> files = {
        {"strings.png", R"({"pixels": 200, "luma": {"mean": "10", "p01": "0", "p99": "20", "below_16": "200"},
            "all_channels_0": "200", "chroma": {"mean": true}})"},
        {"nested-wrong.png", R"({"pixels": 200, "luma": [10, 0, 20], "all_channels_255": {"n": 200}, "chroma": 0.5})"},
        {"bad-pixels.png", R"({"pixels": "200", "luma": {"below_16": 200, "above_235": 0},
            "all_channels_0": 200, "all_channels_255": 200})"},
        {"no-pixels.png", R"({"pixels": 0, "luma": {"below_16": 0, "above_235": 0}, "all_channels_0": 0})"},
        {"fractional.png", R"({"pixels": 200.5, "luma": {"below_16": 20.5}, "all_channels_0": 200})"},
        {"huge.png", R"({"pixels": 1, "luma": {"mean": 1e999}, "all_channels_0": 1e300})"},
        {"array.png", "[1, 2, 3]"},
        {"not-json.png", "{\"pixels\": 200, "},
    };
    QStringList names;
    for (const auto &[name, quality] : files) {
        put(name, "result.json", measured);
        put(name, "qc.json", quality);
        names.append(name);
    }
    const std::map<QString, ImageRecord> records = read(names);
    for (const auto &[name, quality] : files) {
        const ImageRecord &record = records.at(name);
        // Each column is checked for each file, so figures a file does not mention must be null as
        // well as those of the wrong type.
        for (const char *column : {"luma_mean", "luma_p01", "luma_p99", "below_16_pct", "above_235_pct", "all_255_pct",
                                   "all_0_pct", "chroma_mean"})
            EXPECT_TRUE(value(record, column).isNull()) << name << " " << column;
        // The mean "10" in strings.png would be a dark image if it were converted; no flag shows
        // that it is not.
        EXPECT_EQ(flagText(record.flags), "") << name;
    }
}
} // namespace
