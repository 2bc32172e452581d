// Runs that are killed at random moments, and runs that share an output
// directory: a target always holds its old bytes or a complete new file.

#include "reliability_support.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Plain text that is not JSON, so no document from the tool can equal it and a byte comparison is
// enough to tell old from new.
const QByteArray kOldResult = "old result document\n";

QByteArray oldImage(const char *name)
{
    // The name inside the bytes makes each planted image different, so one image's old bytes found
    // under another image's name do not pass as untouched.
    return QByteArray("old ") + name;
}

// Leftovers a killed run may leave: temporaries named after a target, never
// the target names themselves.
bool isTemporaryOf(const QString &entry, const QStringList &targets)
{
    // The dot and at least one character after it are required: "r.json.x" matches, while "r.json"
    // and "r.json." do not.
    for (const QString &target : targets)
        if (entry.startsWith(target + ".") && entry.size() > target.size() + 1)
            return true;
    return false;
}

class Interruptions : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    QTemporaryDir temp;
};

// An undisturbed run is timed first. Each round then resets the directory, kills a run after a
// random delay and checks every file by itself, because files are replaced one at a time and a
// kill may leave new images beside the old document.
TEST_F(Interruptions, KilledRunsLeaveOldOrCompleteFiles)
{
    const QString out = temp.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    const QStringList targets = {"r.json", "rgb-histogram.png", "waveform.png", "vectorscope.png"};
    const QStringList arguments = {"--input", VANTREL_SAMPLE, "--output", out + "/r", "--output-dir", out};
    const auto plantOld = [&] {
        ASSERT_TRUE(writeFileBytes(out + "/r.json", kOldResult));
        for (const ScopeImage &image : kScopeImages)
            ASSERT_TRUE(writeFileBytes(out + "/" + image.name, oldImage(image.name)));
    };

    // Kills are spread over the length of a whole run.
    const ChildRun whole = runChild(VANTREL_BINARY, arguments);
    ASSERT_EQ(whole.exitCode, 0);
    // The floor of 50 ms keeps a range of delays to draw from even when a run is very short.
    const int runMs = int(qMax<qint64>(whole.elapsedMs, 50));

    // The fixed seed repeats the same random draws on each execution, but where a kill lands still
    // depends on the machine's timing.
    QRandomGenerator random(20261215);
    int newResults = 0;
    int mixedStates = 0;
    int leftovers = 0;
    constexpr int kKills = 30;
    for (int kill = 0; kill < kKills; ++kill) {
        // Emptying the directory first keeps temporaries of an earlier kill from being counted
        // again in this round.
        for (const QString &entry : entriesOf(out))
            QFile::remove(out + "/" + entry);
        plantOld();
        // The upper bound is excluded, so a 500 ms run gives delays from 0 to 599 ms. The extra
        // fifth lets some kills come after the run has finished, which is why the exit status is
        // not checked.
        const int delayMs = random.bounded(runMs + runMs / 5);
        SCOPED_TRACE(QString("kill %1 after %2 ms").arg(kill).arg(delayMs).toStdString());

        QProcess process;
        process.start(VANTREL_BINARY, arguments);
        ASSERT_TRUE(process.waitForStarted());
        QThread::msleep(delayMs);
        process.kill(); // SIGKILL
        // The files may be read only once the process is gone; otherwise it could still replace
        // one between two reads.
        process.waitForFinished(-1);

        const QByteArray result = readFileBytes(out + "/r.json");
        const bool resultIsNew = result != kOldResult;
        if (resultIsNew) {
            ++newResults;
            EXPECT_TRUE(isMeasurement(result)) << "the result is neither old nor complete: " << result.left(80).toStdString();
        }
        int newImages = 0;
        for (const ScopeImage &image : kScopeImages) {
            const QByteArray bytes = readFileBytes(out + "/" + image.name);
            // Anything but the exact old bytes counts as new, so a truncated image goes on to the
            // completeness check and fails there.
            if (bytes == oldImage(image.name))
                continue;
            ++newImages;
            EXPECT_TRUE(isCompletePng(bytes, image.size)) << image.name << " is neither old nor complete";
        }
        // The images come first and the document last.
        if (resultIsNew) {
            EXPECT_EQ(newImages, 3);
        }
        // One, two or three new images beside the old document is an allowed state; it is counted,
        // not treated as a failure.
        if (newImages > 0 && !resultIsNew)
            ++mixedStates;
        for (const QString &entry : entriesOf(out)) {
            if (targets.contains(entry))
                continue;
            EXPECT_TRUE(isTemporaryOf(entry, targets)) << "unexpected file " << entry.toStdString();
            ++leftovers;
        }
    }
    // These counts go to the test report without being asserted, since they depend on timing.
    RecordProperty("kills", kKills);
    RecordProperty("kills_after_the_result", newResults);
    RecordProperty("kills_between_images_and_result", mixedStates);
    RecordProperty("temporaries_left_by_kills", leftovers);

    // A run after all that is not disturbed by what the killed runs left.
    const ChildRun after = runChild(VANTREL_BINARY, arguments);
    // The directory is emptied only at the start of a round, so this run meets whatever the last
    // kill left.
    EXPECT_EQ(after.exitCode, 0);
    EXPECT_TRUE(isMeasurement(readFileBytes(out + "/r.json")));
    for (const ScopeImage &image : kScopeImages)
        EXPECT_TRUE(isCompletePng(readFileBytes(out + "/" + image.name), image.size)) << image.name;
}

// The tool's own files are small, so a kill rarely lands inside one of its
// writes; this loop writes 8 MiB versions through the same function until a
// good number of kills have landed inside a write.
TEST_F(Interruptions, KilledAtomicWritesNeverShowAMix)
{
    const QString target = temp.filePath("target");
    // Must equal the size used by the loop program, because a replaced target is checked against
    // it below.
    constexpr qsizetype kSize = qsizetype(8) << 20;
    QRandomGenerator random(7);
    int killsInsideAWrite = 0;
    int attempts = 0;
    // Ten hits are enough, and the cap of 200 attempts ends the test on a machine where kills keep
    // missing.
    while (killsInsideAWrite < 10 && attempts < 200) {
        ++attempts;
        SCOPED_TRACE(QString("attempt %1").arg(attempts).toStdString());
        for (const QString &entry : entriesOf(temp.path()))
            QFile::remove(temp.filePath(entry));
        ASSERT_TRUE(writeFileBytes(target, "old"));

        QProcess process;
        process.start(VANTREL_ATOMIC_WRITE_LOOP, {target});
        ASSERT_TRUE(process.waitForStarted());
        // Timed from the loop's first finished write, not from its start,
        // which takes much longer under the sanitizers than a write does.
        QByteArray output;
        // The wait returns false after 30 s without output or when the loop exits, so a loop that
        // never finishes a write fails the assertion below instead of hanging the test.
        while (!output.contains("end 1\n") && process.waitForReadyRead(30000))
            output += process.readAllStandardOutput();
        ASSERT_TRUE(output.contains("end 1\n")) << "the loop wrote nothing";
        QThread::msleep(random.bounded(60));
        process.kill();
        process.waitForFinished(-1);
        // A killed process reports CrashExit. NormalExit would mean the loop returned after a
        // failed write, before the kill reached it.
        ASSERT_EQ(process.exitStatus(), QProcess::CrashExit) << "the loop ended by itself";
        // Lines still in the pipe at the kill are needed to find the last one printed.
        output += process.readAllStandardOutput();
        const QList<QByteArray> lines = output.split('\n');
        // Complete output ends in a newline, so split leaves an empty last element and the last
        // whole line is second to last: "end 3\nbegin 4\n" gives "end 3", "begin 4" and "". A line
        // cut short would be that last element and is ignored.
        const QByteArray last = lines.size() >= 2 ? lines.at(lines.size() - 2) : QByteArray();
        if (last.startsWith("begin "))
            ++killsInsideAWrite;

        const QByteArray bytes = readFileBytes(target);
        if (bytes != "old") {
            ASSERT_EQ(bytes.size(), kSize);
            const qsizetype lineEnd = bytes.indexOf('\n');
            // "version " takes 8 bytes, so a newline beyond index 8 means there is at least one
            // character to parse as the number.
            ASSERT_TRUE(bytes.startsWith("version ") && lineEnd > 8);
            const quint64 version = bytes.mid(8, lineEnd - 8).toULongLong();
            const QByteArray body = bytes.mid(lineEnd + 1);
            // For "version 300\n" the newline is at index 11, the number is 300 and every later
            // byte must be 300 % 251 = 49. Neighbouring versions have different fill bytes, so a
            // mix of the two shows up.
            ASSERT_TRUE(body == QByteArray(body.size(), char(version % 251)))
                << "version " << version << " holds bytes of another version";
        }
        for (const QString &entry : entriesOf(temp.path()))
            EXPECT_TRUE(entry == "target" || isTemporaryOf(entry, {"target"})) << entry.toStdString();
    }
    RecordProperty("attempts", attempts);
    RecordProperty("kills_inside_a_write", killsInsideAWrite);
    ASSERT_GT(killsInsideAWrite, 0) << "no kill landed inside a write, so nothing was shown";
}

// Holds a small second input whose width differs from the sample's, so the width in a document
// tells which input it was measured from.
class Concurrency : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        small = temp.filePath("small.png");
        ASSERT_TRUE(randomImage(61, 17, QImage::Format_ARGB32, 11).save(small));
    }
    QTemporaryDir temp;
    QString small;
};

TEST_F(Concurrency, RunsIntoOneDirectoryAtTheSameTime)
{
    struct Case
    {
        const char *what;
        bool sameResultName;
    };
    const Case cases[] = {{"one result name for all runs", true}, {"a result name for each run", false}};
    const QStringList inputs = {VANTREL_SAMPLE, small, VANTREL_SAMPLE, small};
    // Matches inputs by index; the per-run check below relies on this order.
    const QList<qint64> widths = {1280, 61, 1280, 61};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < 4; ++round) {
            // Declared before the processes, so on an early return they are destroyed first and
            // the directory is removed after them.
            QTemporaryDir outDir(temp.filePath("out-XXXXXX"));
            const QString out = outDir.path();
            std::vector<std::unique_ptr<QProcess>> runs;
            QStringList resultNames;
            for (int i = 0; i < inputs.size(); ++i) {
                resultNames << (c.sameResultName ? QString("r") : QString("r%1").arg(i));
                runs.push_back(std::make_unique<QProcess>());
                // With both channels merged, the empty-output check below covers standard error
                // too.
                runs.back()->setProcessChannelMode(QProcess::MergedChannels);
                runs.back()->start(VANTREL_BINARY,
                                   {"--input", inputs[i], "--output", out + "/" + resultNames.last(), "--output-dir", out});
            }
            // Waiting begins only after all four runs have been started, so that they can overlap.
            for (const auto &run : runs) {
                ASSERT_TRUE(run->waitForFinished(120000));
                EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
                EXPECT_EQ(run->exitCode(), 0);
                EXPECT_EQ(run->readAll(), QByteArray());
            }
            // A shared name shrinks to the single "r", while r0 to r3 all stay in order, which
            // keeps their indexes in step with widths.
            resultNames.removeDuplicates();
            QStringList expectedEntries;
            for (const QString &name : resultNames) {
                const QByteArray document = readFileBytes(out + "/" + name + ".json");
                ASSERT_TRUE(isMeasurement(document)) << name.toStdString();
                const QJsonArray rows = QJsonDocument::fromJson(document)
                                            .object()
                                            .value("data")
                                            .toObject()
                                            .value("Vantrel")
                                            .toObject()
                                            .value("value")
                                            .toArray();
                const qint64 width = rowValue(rows, "Width").toInteger();
                if (c.sameResultName) {
                    // Any of the runs may have replaced the shared document last, so either
                    // input's width is right.
                    EXPECT_TRUE(widths.contains(width)) << width;
                } else {
                    EXPECT_EQ(width, widths[resultNames.indexOf(name)]);
                }
                expectedEntries << name + ".json";
            }
            for (const ScopeImage &image : kScopeImages) {
                // Image names are fixed, so the runs compete for them in both cases; whole images
                // are required, whichever run they came from.
                EXPECT_TRUE(isCompletePng(readFileBytes(out + "/" + image.name), image.size)) << image.name;
                expectedEntries << image.name;
            }
            expectedEntries.sort();
            // Four entries are expected with the shared name and seven with separate names: the
            // documents plus three images.
            EXPECT_EQ(entriesOf(out), expectedEntries) << "a temporary or stray file was left";
        }
    }
}

} // namespace
