/*
 * Runs whole jobs in a temporary directory and checks the return code and the files left behind.
 * SetUp() gives each test a two-pixel input and an empty output directory. An unreadable input
 * still returns 0 and is reported inside the document; a run that cannot store its files returns 1
 * and must leave an earlier result as it was. Images and quality files are stored before the
 * document, which is why a failure among them can still spare the old result.
 */
#include "app/run_job.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture for each test, so files from one test are never seen by another.
class RunJob : public testing::Test
{
protected:
    // A failed assertion here keeps the test body from running on a half-prepared directory.
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        base = temp.path();
        ASSERT_TRUE(QDir(base).mkpath("out"));
        out = base + "/out";
        input = base + "/two.png";
        // The two pixels are (0, 10, 1) and (255, 10, 0). Their means are 127.5, 10 and 0.5; R has
        // one value at 255 and one at 0, and B has one at 0, which gives the clipped and shadow
        // counts in the expected document.
        QImage image(2, 1, QImage::Format_RGB32);
        image.setPixel(0, 0, qRgb(0, 10, 1));
        image.setPixel(1, 0, qRgb(255, 10, 0));
        ASSERT_TRUE(image.save(input));
    }

    // Deletes the directory with everything in it when the fixture is destroyed.
    QTemporaryDir temp;
    QString base;
    QString out;
    // Lies beside the output directory, not in it, so a listing of out shows only what a test or a
    // run put there.
    QString input;
};

TEST_F(RunJob, WritesTheIndentedDocument)
{
    // A single scope is requested, so the document has one image row, placed between the
    // statistics and the convention.
    ASSERT_EQ(runJob(input, out + "/result", out, {ScopeKind::Vectorscope}, 20000), 0);
    const QByteArray document = readFileBytes(out + "/result.json");
    // The rows keep their order because they sit in an array, while object keys are sorted: "data"
    // comes before "result_schema". Whole means are printed without a decimal point, as in 10 for
    // G.
    const QByteArray expected = R"({
    "data": {
        "Vantrel": {
            "value": [
                {
                    "Width": 2
                },
                {
                    "Height": 1
                },
                {
                    "Pixels": 2
                },
                {
                    "Mean R": 127.5
                },
                {
                    "Mean G": 10
                },
                {
                    "Mean B": 0.5
                },
                {
                    "Alpha Pixels": 0
                },
                {
                    "Clipped R": 1
                },
                {
                    "Clipped G": 0
                },
                {
                    "Clipped B": 0
                },
                {
                    "Shadow R": 1
                },
                {
                    "Shadow G": 0
                },
                {
                    "Shadow B": 1
                },
                {
                    "Vectorscope": {
                        "type": "image",
                        "value": "vectorscope.png"
                    }
                },
                {
                    "Vantrel Analysis Convention": "8-bit decoded straight RGB; full range 0-255; BT.709 coefficients Y'=0.2126R'+0.7152G'+0.0722B', Cb=(B'-Y')/1.8556, Cr=(R'-Y')/1.5748. No subsampling: every decoded pixel contributes once and the source spatial distribution is preserved. First animation frame only; EXIF orientation applied by the decoder. Not an HDR, scene-linear, or fully color-managed measurement."
                }
            ]
        }
    },
    "result_schema": 1
}
)";
    // Compared as std::string so that GoogleTest prints a readable line-by-line difference.
    EXPECT_EQ(document.toStdString(), expected.toStdString());
}

TEST_F(RunJob, AppendsJsonUnlessPresentInAnyCase)
{
    struct Case
    {
        const char *output;
        const char *written;
    };
    // Another suffix is kept and extended, not replaced: "result.txt" becomes "result.txt.json".
    // An existing suffix keeps its own spelling. The last row writes over the file made by the
    // first.
    const Case cases[] = {
        {"result", "result.json"},
        {"result.JSON", "result.JSON"},
        {"result.Json", "result.Json"},
        {"result.txt", "result.txt.json"},
        {"result.json", "result.json"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(runJob(input, out + "/" + c.output, out, allScopes(), 20000), 0) << c.output;
        EXPECT_TRUE(QFile::exists(out + "/" + c.written)) << c.output;
        EXPECT_EQ(resultPathFor(c.output), QString(c.written));
    }
}

TEST_F(RunJob, InputProblemsAreWrittenAsDocuments)
{
    // The return code is 0 because a document was written; a caller learns of the missing input
    // from its Status row.
    ASSERT_EQ(runJob(base + "/missing.png", out + "/r.json", out, allScopes(), 20000), 0);
    const QByteArray document = readFileBytes(out + "/r.json");
    EXPECT_TRUE(document.contains(R"("Status": "ReadError")"));
    EXPECT_TRUE(document.contains(R"("Reason": "the input does not exist or is not a regular file")"));
}

TEST_F(RunJob, FailingRunsLeaveAnExistingResultUnchanged)
{
    // Obstacles for the cases below: a valid directory that does not hold the result, a directory
    // where a result file should go, another where the waveform image should go, and a symbolic
    // link to the output directory.
    ASSERT_TRUE(QDir(base).mkpath("out2"));
    ASSERT_TRUE(QDir(out).mkpath("taken.json"));
    ASSERT_TRUE(QDir(out).mkpath("waveform.png"));
    ASSERT_TRUE(QFile::link(out, base + "/outlink"));
    const QByteArray old = "old bytes";
    const QString result = out + "/r.json";
    ASSERT_TRUE(writeFileBytes(result, old));

    struct Case
    {
        const char *what;
        QString output;
        QString outputDir;
    };
    // The link case names the very file in result by another path, so the check for the old bytes
    // covers it too.
    const Case cases[] = {
        {"output directory missing", result, base + "/missing"},
        {"output directory is a file", result, input},
        {"result outside the output directory", result, base + "/out2"},
        {"result spelled through a linked output directory", base + "/outlink/r.json", base + "/outlink"},
        {"result path is a directory", out + "/taken.json", out},
        {"a scope image cannot be written", result, out},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(runJob(input, c.output, c.outputDir, allScopes(), 20000), 1) << c.what;
        EXPECT_EQ(readFileBytes(result), old) << c.what;
    }
    // This directory was usable, but the result lay outside it, so the run must stop before
    // storing any image there.
    EXPECT_TRUE(QDir(base + "/out2").isEmpty());
    // An image stored before the failing waveform.png stays, and no vectorscope.png is expected.
    // QDir sorts by name, which fixes the order of the list.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"r.json", "rgb-histogram.png", "taken.json", "waveform.png"}))
        << "no temporaries left";
}

// The quality files come after the scope images and before the document: a
// quality file that cannot be stored (a directory, or a link that must not
// be written through) fails the run without a document, as a scope image
// does.
TEST_F(RunJob, QualityFilesThatCannotBeStoredFailTheRunBeforeTheDocument)
{
    const QString result = out + "/r.json";
    const QByteArray old = "old bytes";
    ASSERT_TRUE(writeFileBytes(result, old));
    const QString elsewhere = base + "/elsewhere.jpg";
    ASSERT_TRUE(writeFileBytes(elsewhere, "kept"));

    // Writing through this link would change a file outside the output directory.
    ASSERT_TRUE(QFile::link(elsewhere, out + "/thumbnail.jpg"));
    EXPECT_EQ(runJob(input, result, out, allScopes(), 20000, JobOutputs::ResultAndQuality), 1);
    EXPECT_EQ(readFileBytes(elsewhere), "kept");
    // The thumbnail is stored first, so its failure means that qc.json is not attempted.
    EXPECT_FALSE(QFile::exists(out + "/qc.json"));
    EXPECT_EQ(readFileBytes(result), old);

    // Removes the link itself and leaves its target. With that obstacle gone, the next run gets
    // past the thumbnail and fails at qc.json.
    ASSERT_TRUE(QFile::remove(out + "/thumbnail.jpg"));
    ASSERT_TRUE(QDir(out).mkpath("qc.json"));
    EXPECT_EQ(runJob(input, result, out, allScopes(), 20000, JobOutputs::ResultAndQuality), 1);
    EXPECT_EQ(readFileBytes(result), old);
    // The thumbnail stored before the failure is not taken back.
    EXPECT_TRUE(QFileInfo(out + "/thumbnail.jpg").isFile());

    // The same directory without the quality files is vantrel's run.
    EXPECT_EQ(runJob(input, result, out, allScopes(), 20000), 0);
    EXPECT_NE(readFileBytes(result), old);
}

TEST_F(RunJob, ReplacesAnExistingResultWhole)
{
    const QString result = out + "/r.json";
    // Much longer than the new document, so writing over it without truncating would leave a tail
    // of x and fail the check of the ending.
    ASSERT_TRUE(writeFileBytes(result, QByteArray(100000, 'x')));
    ASSERT_EQ(runJob(input, result, out, allScopes(), 20000), 0);
    const QByteArray document = readFileBytes(result);
    EXPECT_TRUE(document.startsWith("{\n    \"data\": {"));
    EXPECT_TRUE(document.endsWith("    \"result_schema\": 1\n}\n"));
}

} // namespace
