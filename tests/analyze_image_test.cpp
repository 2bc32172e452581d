/*
 * Runs image files through the analysis and checks the report rows, the scope images and the files
 * left on disk. The base fixture gives each test its own temporary directory and helpers that
 * write an input there and analyse it, and the derived fixture adds a ready picture and a call
 * that runs the whole job into an output directory. Most tests stop at the rows that analyzeImage
 * returns. Two go one level lower and call decodeImage, because what they check is the pixel
 * memory itself. Tests of failing runs also look at which files exist afterwards, since the order
 * of the stages shows only there.
 */
#include "analysis/analyze_image.h"
#include "decode/image_decoding.h"
#include "app/run_job.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <malloc.h>

#include <gtest/gtest.h>

namespace {

// The order counts: the tests compare this list with the leading rows position by position. It has
// 13 names, and CapitalSuffixesAreAccepted cuts the report with mid(0, 13), so a row added here
// needs that number changed too.
const QStringList kStatisticsRows = {"Width",     "Height",    "Pixels",    "Mean R",   "Mean G",
                                     "Mean B",    "Alpha Pixels", "Clipped R", "Clipped G", "Clipped B",
                                     "Shadow R",  "Shadow G",  "Shadow B"};

class AnalyzeImage : public testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes the test framework skip the test body, so no test runs
        // without its directory.
        ASSERT_TRUE(temp.isValid());
        base = temp.path();
        ASSERT_TRUE(QDir(base).mkpath("out"));
        out = QDir(base + "/out");
    }

    QString fileWith(const QString &name, const QByteArray &bytes)
    {
        const QString path = base + "/" + name;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns one. A failed write is reported, and the path is still
        // returned.
        EXPECT_TRUE(writeFileBytes(path, bytes));
        return path;
    }

    // The encoding comes from format alone, not from the suffix of name, so a test can store PNG
    // data under a .jpg name.
    QString imageFile(const QString &name, const QImage &image, const char *format)
    {
        const QString path = base + "/" + name;
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    AnalysisResult analyze(const QString &path, quint32 deadlineMs = 20000)
    {
        return analyzeImage(path, allScopes(), Deadline(deadlineMs));
    }

    QTemporaryDir temp;
    QString base;
    QDir out;
};

TEST_F(AnalyzeImage, ReportsEachInputProblem)
{
    const QImage small = solidImage(4, 3, Qt::red);
    QDir(base).mkpath("folder.png");
    const QByteArray pngBytes =
        readFileBytes(imageFile("whole.png", randomImage(64, 64, QImage::Format_RGB32, 1), "PNG"));
    struct Case
    {
        QString path;
        const char *status;
        QString reason;
    };
    // The sizes straddle the pixel budget: 10000 x 10001 is 100010000 pixels and is refused for
    // its size, while 10000 x 10000 is exactly 100 million, passes that check and fails only when
    // its missing pixel data is decoded. Suffixes are quoted in lower case whatever the file name
    // uses, so picture.GIF reports 'gif'.
    const Case cases[] = {
        {base + "/missing.png", "ReadError", "the input does not exist or is not a regular file"},
        {base + "/folder.png", "ReadError", "the input does not exist or is not a regular file"},
        {fileWith("picture.GIF", "GIF89a"), "UnsupportedOrMalformed", "'gif' is not a supported image extension"},
        {fileWith("noext", "x"), "UnsupportedOrMalformed", "'' is not a supported image extension"},
        {fileWith("photo.JPE", "x"), "UnsupportedOrMalformed", "'jpe' is not a supported image extension"},
        {fileWith("icon.ico", "x"), "UnsupportedOrMalformed", "'ico' is not a supported image extension"},
        {fileWith("notes.png", "just some text\n"), "UnsupportedOrMalformed",
         "the file cannot be decoded as an image"},
        {fileWith("huge.png", pngWithoutPixels(10000, 10001)), "QueryError",
         "the image has 100010000 pixels, which exceeds the 100 million pixel budget"},
        {fileWith("square.png", pngWithoutPixels(20000, 20000)), "QueryError",
         "the image has 400000000 pixels, which exceeds the 100 million pixel budget"},
        {fileWith("exact.png", pngWithoutPixels(10000, 10000)), "UnsupportedOrMalformed",
         "the file could not be decoded into an image"},
        {fileWith("empty-body.png", pngWithoutPixels(100, 100)), "UnsupportedOrMalformed",
         "the file could not be decoded into an image"},
        {fileWith("truncated.png", pngBytes.left(pngBytes.size() / 2)),
         "UnsupportedOrMalformed", "the file could not be decoded into an image"},
    };
    for (const Case &c : cases) {
        const AnalysisResult result = analyze(c.path);
        EXPECT_TRUE(result.scopeImages.isEmpty()) << "no problem report draws an image";
        const QJsonArray rows = rowsOf(result);
        // A problem report holds Status and Reason and nothing else, so no statistics row may slip
        // in beside them.
        ASSERT_EQ(rows.size(), 2) << c.path.toStdString();
        EXPECT_EQ(rowValue(rows, "Status").toString().toStdString(), c.status) << c.path.toStdString();
        EXPECT_EQ(rowValue(rows, "Reason").toString().toStdString(), c.reason.toStdString())
            << c.path.toStdString();
    }
}

TEST_F(AnalyzeImage, CapitalSuffixesAreAccepted)
{
    // The suffix decides acceptance only; the reader recognises the content.
    const QStringList names = {"PHOTO.JPG", "scan.TIFF", "a.Png", "b.bmp", "c.webp", "d.jpeg", "e.tif", "png-inside.jpg"};
    for (const QString &name : names) {
        const QString suffix = name.section('.', -1).toLower();
        // The "png" prefix is tested before the suffix, which is how png-inside.jpg comes to hold
        // PNG data. The prefix match is case-sensitive, and "PHOTO.JPG" goes by its suffix.
        const QByteArray format = name.startsWith("png")  ? "PNG"
                                  : suffix == "jpg"      ? "JPEG"
                                  : suffix == "tif"      ? "TIFF"
                                                         : suffix.toLatin1();
        const QString path = imageFile(name, solidImage(8, 6, QColor(10, 20, 30)), format.constData());
        const QJsonArray rows = rowsOf(analyze(path));
        EXPECT_EQ(rowNames(rows).mid(0, 13), kStatisticsRows) << name.toStdString();
        // 8 x 6 = 48. Colours are not compared, because JPEG does not keep them exactly.
        EXPECT_EQ(rowValue(rows, "Pixels").toInteger(), 48) << name.toStdString();
    }
}

TEST_F(AnalyzeImage, SuccessListsStatisticsThenConvention)
{
    const QJsonArray rows = rowsOf(analyze(imageFile("bars.png", randomImage(33, 17, QImage::Format_ARGB32, 3), "PNG")));
    const QStringList scopeRows = {"Histogram Y Scale", "RGB Histogram", "Waveform", "Vectorscope"};
    EXPECT_EQ(rowNames(rows), kStatisticsRows + scopeRows + QStringList{"Vantrel Analysis Convention"});
    EXPECT_EQ(rowValue(rows, "Width").toInteger() * rowValue(rows, "Height").toInteger(),
              rowValue(rows, "Pixels").toInteger());
    // The alpha values are random, so the test asks only that some pixels are counted, not how
    // many.
    EXPECT_GT(rowValue(rows, "Alpha Pixels").toInteger(), 0);
}

TEST_F(AnalyzeImage, MeansAreRoundedToTenthsHalfAwayFromZero)
{
    struct Case
    {
        int width;
        int brightPixels; // red 1 in these pixels, 0 elsewhere
        double expected;
    };
    // To tenths, 1 / 4 = 0.25 becomes 2.5, then 3, then 0.3; rounding halves to even would give
    // 0.2. Likewise 0.05 must give 0.1 and not 0. The last two cases are not ties and guard the
    // ordinary directions: 0.4 goes down to 0 and 3.75 up to 4.
    const Case cases[] = {
        {4, 1, 0.3},   // 0.25
        {20, 1, 0.1},  // 0.05
        {25, 1, 0.0},  // 0.04
        {8, 3, 0.4},   // 0.375
    };
    for (const Case &c : cases) {
        QImage image(c.width, 1, QImage::Format_RGB32);
        // A new QImage has uninitialised pixels, so the background has to be filled before single
        // pixels are set.
        image.fill(qRgb(0, 0, 0));
        for (int x = 0; x < c.brightPixels; ++x)
            image.setPixel(x, 0, qRgb(1, 0, 0));
        const QJsonArray rows = rowsOf(analyze(imageFile("m.png", image, "PNG")));
        // Exact comparison of doubles works here because 3.0 / 10 yields the same double as the
        // literal 0.3.
        EXPECT_EQ(rowValue(rows, "Mean R").toDouble(), c.expected) << c.width;
    }
}

TEST_F(AnalyzeImage, ZeroDeadlineReportsTheDeadline)
{
    // The picture is valid and tiny, so nothing but the deadline can be the reason reported.
    const AnalysisResult result = analyze(imageFile("a.png", solidImage(3, 3, Qt::blue), "PNG"), 0);
    EXPECT_TRUE(result.scopeImages.isEmpty());
    const QJsonArray rows = rowsOf(result);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rowValue(rows, "Status").toString(), "QueryError");
    EXPECT_EQ(rowValue(rows, "Reason").toString(),
              "the analysis exceeded the internal deadline (0 ms) and was abandoned; no statistics are reported");
}

// Large images decode into a block of their own; the pixels are the same as
// a plain read gives.
TEST_F(AnalyzeImage, LargeDecodeMatchesAPlainRead)
{
    const QString path = imageFile("large.jpg", randomImage(2400, 1800, QImage::Format_RGB32, 9), "JPEG");
    QImageReader reader(path);
    configureReader(reader);
    QImage decoded;
    ASSERT_TRUE(decodeImage(reader, decoded));
    // A mapped block starts on a page boundary, whereas a large malloc block starts a few bytes
    // past one, after the allocator's header. constBits() is used because bits() may detach and
    // return the address of a copy.
    EXPECT_EQ(reinterpret_cast<quintptr>(decoded.constBits()) % 4096, 0u) << "decoded into the mapped block";

    QImageReader plain(path);
    plain.setAutoTransform(true);
    EXPECT_EQ(decoded, plain.read());
}

// A BMP cut short decodes "successfully" with its top rows never written;
// they must read as 0, not as whatever memory the image was given.
TEST_F(AnalyzeImage, RowsADecoderLeavesUnwrittenReadAsZero)
{
    // BMP stores its rows from the bottom up, so cutting off the second half of the file loses the
    // top of the picture, row 0 included.
    const QByteArray whole = readFileBytes(imageFile("full.bmp", randomImage(64, 64, QImage::Format_RGB32, 4), "BMP"));
    const QString path = fileWith("cut.bmp", whole.left(whole.size() / 2));
    // The allocator hands out memory filled with 0x54 bytes meanwhile, so
    // an unwritten row cannot pass for black by chance.
    mallopt(M_PERTURB, 0xab);
    QImageReader reader(path);
    configureReader(reader);
    QImage decoded;
    const bool decodedOk = decodeImage(reader, decoded);
    // The setting holds for the whole process, so it is switched off before the ASSERT, which
    // could leave the test early and pass the fill on to later tests. That is why the outcome is
    // kept in decodedOk first.
    mallopt(M_PERTURB, 0);
    ASSERT_TRUE(decodedOk);
    // pixel() gives alpha 255 for a format without alpha, so zeroed memory reads 0xff000000.
    // Memory still holding the fill, 0xab ^ 0xff = 0x54, would read 0xff545454.
    for (int x = 0; x < 64; ++x)
        ASSERT_EQ(decoded.pixel(x, 0), 0xff000000u) << x;
}

// Above Qt's own decode allocation limit, but inside the pixel budget.
TEST_F(AnalyzeImage, HundredMegapixelImageDecodes)
{
    // At 4 bytes a pixel this image takes 400 MB. It also sits exactly on the budget, which is
    // inclusive.
    const QJsonArray rows = rowsOf(analyze(fileWith("big.png", blackRgbPng(10000, 10000))));
    EXPECT_EQ(rowValue(rows, "Pixels").toInteger(), 100000000);
    EXPECT_EQ(rowValue(rows, "Shadow G").toInteger(), 100000000);
}

TEST_F(AnalyzeImage, OrientationIsAppliedToTheDecodedSize)
{
    QImageWriter writer(base + "/turned.jpg", "JPEG");
    // For JPEG the turn is stored as metadata and the pixels stay 40 x 10, so the reported 10 x 40
    // appears only if the reader applies it.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(solidImage(40, 10, Qt::gray)));
    const QJsonArray rows = rowsOf(analyze(base + "/turned.jpg"));
    EXPECT_EQ(rowValue(rows, "Width").toInteger(), 10);
    EXPECT_EQ(rowValue(rows, "Height").toInteger(), 40);
}

class ScopeStages : public AnalyzeImage
{
protected:
    void SetUp() override
    {
        // Has to come first: imageFile() needs base, which the inherited SetUp fills in.
        AnalyzeImage::SetUp();
        // Written beside out rather than in it, so the input is never among the output files.
        input = imageFile("chart.png", randomImage(64, 48, QImage::Format_RGB32, 5), "PNG");
    }

    QStringList outputFiles() const { return out.entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    // The whole run, writing its files into out.
    int run(const ScopeSet &scopes) { return runJob(input, out.filePath("result.json"), out.path(), scopes, 20000); }

    QString input;
};

TEST_F(ScopeStages, EachSubsetWritesItsImagesAndRowsInFixedOrder)
{
    struct Case
    {
        ScopeSet scopes;
        QStringList rows;
        QStringList files;
    };
    const QStringList histogramRows = {"Histogram Y Scale", "RGB Histogram"};
    // Some sets are listed out of order on purpose: Vectorscope before Histogram must still report
    // the histogram first. The histogram brings two rows but one file, and the empty set leaves
    // just the statistics and the convention row.
    const Case cases[] = {
        {{ScopeKind::Histogram}, histogramRows, {"rgb-histogram.png"}},
        {{ScopeKind::Waveform}, {"Waveform"}, {"waveform.png"}},
        {{ScopeKind::Vectorscope}, {"Vectorscope"}, {"vectorscope.png"}},
        {{ScopeKind::Vectorscope, ScopeKind::Histogram}, histogramRows + QStringList{"Vectorscope"},
         {"rgb-histogram.png", "vectorscope.png"}},
        {{ScopeKind::Vectorscope, ScopeKind::Waveform}, {"Waveform", "Vectorscope"},
         {"waveform.png", "vectorscope.png"}},
        {allScopes(), histogramRows + QStringList{"Waveform", "Vectorscope"},
         {"rgb-histogram.png", "waveform.png", "vectorscope.png"}},
        {{}, {}, {}},
    };
    for (const Case &c : cases) {
        const AnalysisResult result = analyzeImage(input, c.scopes, Deadline(20000));
        const QJsonArray rows = rowsOf(result);
        EXPECT_EQ(rowNames(rows), kStatisticsRows + c.rows + QStringList{"Vantrel Analysis Convention"})
            << c.files.join(',').toStdString();
        QStringList files;
        for (const ScopeImage &image : result.scopeImages) {
            files.append(image.fileName);
            EXPECT_FALSE(QImage::fromData(image.png, "PNG").isNull()) << image.fileName.toStdString();
        }
        EXPECT_EQ(files, c.files);
    }
    const QJsonArray rows = rowsOf(analyzeImage(input, {ScopeKind::Histogram}, Deadline(20000)));
    EXPECT_EQ(rowValue(rows, "Histogram Y Scale").toString(), "log1p");
    EXPECT_EQ(rowValue(rows, "RGB Histogram").toObject(),
              QJsonObject({{"type", "image"}, {"value", "rgb-histogram.png"}}));
}

TEST_F(ScopeStages, UnwritableImageFailsTheRunAndStopsLaterStages)
{
    // A directory under the image's name makes the write fail whatever the user's permissions are.
    ASSERT_TRUE(out.mkdir("waveform.png"));
    EXPECT_EQ(run(allScopes()), 1);
    // Without this, a failed run could leave a result document naming images that were not
    // written.
    EXPECT_FALSE(out.exists("result.json"));
    EXPECT_TRUE(QFileInfo(out.filePath("rgb-histogram.png")).isFile()) << "earlier images stay";
    EXPECT_TRUE(QFileInfo(out.filePath("waveform.png")).isDir());
    EXPECT_FALSE(out.exists("vectorscope.png"));
}

TEST_F(ScopeStages, LinksAtScopeNamesAreNeverFollowed)
{
    for (const QString name : {"rgb-histogram.png", "waveform.png", "vectorscope.png"}) {
        QTemporaryDir elsewhere;
        ASSERT_TRUE(elsewhere.isValid());
        const QString victim = elsewhere.filePath("victim");
        ASSERT_TRUE(writeFileBytes(victim, "precious"));
        for (const QString &file : outputFiles())
            out.remove(file);
        ASSERT_TRUE(QFile::link(victim, out.filePath(name)));

        EXPECT_EQ(run(allScopes()), 1) << name.toStdString();
        // The exit code alone would not rule out a write through the link, so the target's bytes
        // are read back. The check after it shows that the link was not swapped for a plain file
        // either.
        EXPECT_EQ(readFileBytes(victim), QByteArray("precious")) << name.toStdString();
        EXPECT_EQ(QFileInfo(out.filePath(name)).symLinkTarget(), victim) << name.toStdString();
    }
}

TEST_F(ScopeStages, ExistingImagesAreReplacedWhole)
{
    // 1 << 20 is 1048576 bytes, more than the 768 x 256 x 3 = 589824 bytes of raw RGB in the new
    // picture.
    ASSERT_TRUE(writeFileBytes(out.filePath("waveform.png"), QByteArray(1 << 20, 'x')));
    ASSERT_EQ(run({ScopeKind::Waveform}), 0);
    const QImage written(out.filePath("waveform.png"));
    EXPECT_EQ(written.size(), QSize(768, 256));
    // A PNG reader stops at the end chunk and would not notice old bytes left behind it, so
    // loading the picture is not enough; the size shows that the old tail is gone.
    EXPECT_LT(QFileInfo(out.filePath("waveform.png")).size(), 1 << 20);
}

} // namespace
