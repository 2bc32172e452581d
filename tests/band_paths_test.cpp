#include "analysis/analyze_image.h"

#include "test_support.h"
#include "tests/support/jpeg_cases.h"
#include "tests/support/png_cases.h"
#include "tests/support/webp_cases.h"
#include "tests/support/tiff_cases.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct FileCase
{
    QString name;
    QByteArray bytes;
};

// Every case through the whole tool twice, once decoded in bands where a
// band decoder takes it and once decoded whole by Qt's reader: the same
// document, the same scope images and, with the quality figures asked for,
// the same qc.json and thumbnail, byte for byte, inline and with a counting
// thread.
void expectBothPathsAgree(const QList<FileCase> &cases, const QString &suffix)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    for (const FileCase &c : cases) {
        const QString path = temp.filePath("case." + suffix);
        ASSERT_TRUE(writeFileBytes(path, c.bytes));
        for (const bool withQuality : {false, true}) {
            AnalysisOptions whole;
            whole.bandDecoders = wholeImagesOnly();
            whole.withQuality = withQuality;
            const AnalysisResult expected = analyzeImage(path, allScopes(), Deadline(20000), whole);
            const bool measured = rowValue(rowsOf(expected), "Status").isUndefined();
            EXPECT_EQ(expected.qualityFiles.size(), withQuality && measured ? 2 : 0) << c.name.toStdString();
            for (const bool secondThread : {true, false}) {
                AnalysisOptions bands;
                bands.threads = secondThread ? ThreadBudget{2, 2} : inlineThreadBudget();
                bands.withQuality = withQuality;
                const AnalysisResult actual = analyzeImage(path, allScopes(), Deadline(20000), bands);
                const std::string what = c.name.toStdString() + (secondThread ? ", counted alongside" : ", inline") +
                                         (withQuality ? ", with quality" : "");
                EXPECT_EQ(actual.data, expected.data) << what;
                ASSERT_EQ(actual.scopeImages.size(), expected.scopeImages.size()) << what;
                for (qsizetype i = 0; i < expected.scopeImages.size(); ++i)
                    EXPECT_TRUE(actual.scopeImages[i].png == expected.scopeImages[i].png)
                        << what << ": " << expected.scopeImages[i].fileName.toStdString();
                ASSERT_EQ(actual.qualityFiles.size(), expected.qualityFiles.size()) << what;
                for (qsizetype i = 0; i < expected.qualityFiles.size(); ++i) {
                    EXPECT_EQ(actual.qualityFiles[i].fileName, expected.qualityFiles[i].fileName) << what;
                    EXPECT_TRUE(actual.qualityFiles[i].bytes == expected.qualityFiles[i].bytes)
                        << what << ": " << expected.qualityFiles[i].fileName.toStdString();
                }
            }
        }
    }
}

TEST(BandPaths, EveryPngCaseGivesTheWholeImageResult)
{
    QList<FileCase> cases;
    for (const png_cases::PngCase &c : png_cases::allCases())
        cases.append({c.name, c.pngBytes});
    expectBothPathsAgree(cases, "png");
}

TEST(BandPaths, EveryJpegCaseGivesTheWholeImageResult)
{
    QList<FileCase> cases;
    for (const JpegCase &c : jpeg_cases::jpegCases())
        cases.append({c.name, c.bytes});
    expectBothPathsAgree(cases, "jpg");
}

// The still files the band decoder takes, those it leaves to Qt's reader and
// damaged ones, whichever fails.
TEST(BandPaths, EveryWebpCaseGivesTheWholeImageResult)
{
    QList<FileCase> cases;
    const QList<webp_cases::WebpCase> stills = webp_cases::stillCases();
    QList<webp_cases::WebpCase> webps = stills + webp_cases::declinedCases();
    for (const webp_cases::WebpCase &c : stills) {
        if (c.name == "lossy with alpha 37x29" || c.name == "lossless 37x29")
            webps += webp_cases::damagedCases(c);
    }
    for (const webp_cases::WebpCase &c : webps)
        cases.append({c.name, c.bytes});
    expectBothPathsAgree(cases, "webp");
}

TEST(BandPaths, EveryTiffCaseGivesTheWholeImageResult)
{
    QList<FileCase> cases;
    for (const tiff_cases::TiffCase &c : tiff_cases::toolCases())
        cases.append({c.name, c.bytes});
    expectBothPathsAgree(cases, "tif");
}

// A JPEG whose image data is partly lost is refused whichever path decodes
// it, as a file that does not decode; one whose damage loses nothing is
// measured.
TEST(BandPaths, JpegsThatLoseImageDataAreRefusedOnBothPaths)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString path = temp.filePath("case.jpg");
    AnalysisOptions whole;
    whole.bandDecoders = wholeImagesOnly();
    for (const jpeg_cases::JudgedJpegCase &c : jpeg_cases::judgedJpegCases()) {
        ASSERT_TRUE(writeFileBytes(path, c.bytes));
        for (const AnalysisOptions &options : {whole, AnalysisOptions()}) {
            SCOPED_TRACE(c.name.toStdString() + (options.bandDecoders != wholeImagesOnly() ? ", in bands" : ", whole"));
            const QJsonArray rows = rowsOf(analyzeImage(path, allScopes(), Deadline(20000), options));
            if (c.losesImageData) {
                EXPECT_EQ(rowNames(rows), QStringList({"Status", "Reason"}));
                EXPECT_EQ(rowValue(rows, "Status").toString(), "UnsupportedOrMalformed");
                EXPECT_EQ(rowValue(rows, "Reason").toString(), "the file could not be decoded into an image");
            } else {
                EXPECT_EQ(rowValue(rows, "Pixels").toInteger(), jpeg_cases::kJudgedWidth * jpeg_cases::kJudgedHeight);
            }
        }
    }
}

} // namespace
