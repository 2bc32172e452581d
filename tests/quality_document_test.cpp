/*
 * Checks the quality document both as text and as parsed JSON, because each view hides something:
 * a parsed QJsonObject no longer shows the order or the spelling in which members were written,
 * while the text alone does not prove the values. Two regular expressions pull names and scalar
 * values out of the text, and expectDocumentHolds compares the parsed values with a set of
 * figures. The figures come from one mixed image, either measured directly or, in the last test,
 * worked out by the reference code and compared with a whole analysis.
 */
#include "analysis/analyze_image.h"
#include "measure/pixel_measurement.h"
#include "qc/quality_document.h"
#include "common/quality_names.h"

#include "test_support.h"
#include "tests/support/quality_files.h"
#include "tests/support/quality_reference.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The first group of every match of the pattern, in the order written.
QStringList capturesOf(const QByteArray &json, const QRegularExpression &pattern)
{
    QStringList captures;
    auto matches = pattern.globalMatch(QString::fromUtf8(json));
    while (matches.hasNext())
        captures << matches.next().captured(1);
    return captures;
}

// Every member name, nested ones in place.
QStringList memberNames(const QByteArray &json)
{
    // A name counts only when a colon follows its closing quote directly, and only if it is made
    // of lower-case letters, digits and underscores. A member spelled otherwise would drop out of
    // the list and fail the comparison with the expected names.
    static const QRegularExpression member(QStringLiteral("\"([a-z0-9_]+)\":"));
    return capturesOf(json, member);
}

// The text of every scalar member's value.
QStringList scalarTexts(const QByteArray &json)
{
    // The value runs up to a comma or a line end, so "width": 23, gives 23. An opening brace or
    // bracket cannot start a match, which leaves out objects and arrays. A closing brace on the
    // same line would be taken into the text, so the check relies on the writer's line breaks.
    static const QRegularExpression member(QStringLiteral("\"[a-z0-9_]+\": ([^\\[{,\\n]+)"));
    return capturesOf(json, member);
}

const QStringList kChannelMembers = {"min", "max", "p01", "p99"};

QStringList expectedMemberNames()
{
    // The list is flat, so names repeat: the first "channels" is a scalar among the source's
    // members, the second is the object that holds r, g and b.
    return QStringList{"qc_schema", "width", "height", "pixels", "visible_pixels", "source", "format",
                       "bits_per_channel", "channels", "icc_profile", "icc_srgb", "orientation", "effective_bits",
                       "luma", "histogram", "mean", "p01", "p05", "p50", "p95", "p99", "below_16", "above_235",
                       "channels", "r"} +
           kChannelMembers + QStringList{"g"} + kChannelMembers + QStringList{"b"} + kChannelMembers +
           QStringList{"all_channels_255", "all_channels_0", "chroma", "mean", "p99"};
}

void expectChannel(const QJsonObject &channel, const ChannelFigures &figures)
{
    // The default of -1 makes an absent or non-integer member fail. With the usual default of 0 it
    // would pass wherever the figure is 0.
    EXPECT_EQ(channel.value("min").toInteger(-1), figures.min);
    EXPECT_EQ(channel.value("max").toInteger(-1), figures.max);
    EXPECT_EQ(channel.value("p01").toInteger(-1), figures.p01);
    EXPECT_EQ(channel.value("p99").toInteger(-1), figures.p99);
}

// The parsed document holds exactly the figures.
void expectDocumentHolds(const QByteArray &json, const QualityFigures &figures)
{
    QJsonParseError error{};
    const QJsonObject document = QJsonDocument::fromJson(json, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(document.value("qc_schema").toInteger(), 2);
    EXPECT_EQ(document.value("width").toInteger(), figures.size.width());
    EXPECT_EQ(document.value("height").toInteger(), figures.size.height());
    EXPECT_EQ(document.value("pixels").toInteger(), qint64(figures.pixels));
    EXPECT_EQ(document.value("visible_pixels").toInteger(-1), qint64(figures.visiblePixels));

    const QJsonObject luma = document.value("luma").toObject();
    const QJsonArray histogram = luma.value("histogram").toArray();
    // ASSERT guards the indexing below. It returns from this helper only; the calling test goes
    // on.
    ASSERT_EQ(histogram.size(), 256);
    for (int level = 0; level < 256; ++level)
        EXPECT_EQ(histogram[level].toInteger(-1), qint64(figures.luma.histogram[std::size_t(level)])) << level;
    EXPECT_DOUBLE_EQ(luma.value("mean").toDouble(-1), figures.luma.mean);
    EXPECT_EQ(luma.value("p01").toInteger(-1), figures.luma.p01);
    EXPECT_EQ(luma.value("p05").toInteger(-1), figures.luma.p05);
    EXPECT_EQ(luma.value("p50").toInteger(-1), figures.luma.p50);
    EXPECT_EQ(luma.value("p95").toInteger(-1), figures.luma.p95);
    EXPECT_EQ(luma.value("p99").toInteger(-1), figures.luma.p99);
    EXPECT_EQ(luma.value("below_16").toInteger(-1), qint64(figures.luma.below16));
    EXPECT_EQ(luma.value("above_235").toInteger(-1), qint64(figures.luma.above235));

    const QJsonObject channels = document.value("channels").toObject();
    expectChannel(channels.value("r").toObject(), figures.red);
    expectChannel(channels.value("g").toObject(), figures.green);
    expectChannel(channels.value("b").toObject(), figures.blue);
    EXPECT_EQ(document.value("all_channels_255").toInteger(-1), qint64(figures.extremes.all255));
    EXPECT_EQ(document.value("all_channels_0").toInteger(-1), qint64(figures.extremes.all0));

    const QJsonObject chroma = document.value("chroma").toObject();
    EXPECT_DOUBLE_EQ(chroma.value("mean").toDouble(-1), figures.chroma.mean);
    EXPECT_DOUBLE_EQ(chroma.value("p99").toDouble(-1), figures.chroma.p99);
}

// A few pixels of each kind, so that no figure is 0 and the means have
// fractions.
QImage mixedImage()
{
    QImage image = randomImage(23, 11, QImage::Format_ARGB32, 4);
    // Five white and five black pixels with alpha 255 make sure that both counts of extremes are
    // above 0, whatever the random pixels hold.
    for (int x = 0; x < 5; ++x) {
        image.setPixel(x, 0, qRgb(255, 255, 255));
        image.setPixel(x, 1, qRgb(0, 0, 0));
    }
    return image;
}

QualityFigures figuresOfMixedImage()
{
    const QImage image = mixedImage();
    const PixelMeasurement m = measurePixels(image, true, inlineThreadBudget(), true);
    return qualityFigures(image.size(),
                          {m.statistics, m.densities, m.quality->extremes, m.quality->visible, m.quality->deep},
                          SourceDescription());
}

TEST(QualityDocument, MembersInOrderIntegersAsIntegers)
{
    const QualityFigures figures = figuresOfMixedImage();
    const QByteArray json = qualityDocument(figures);
    EXPECT_EQ(memberNames(json), expectedMemberNames());
    EXPECT_TRUE(json.endsWith("}\n"));

    // Every scalar but the three means and the chroma p99 is a plain integer.
    const QStringList texts = scalarTexts(json);
    // names also holds objects and arrays, texts only scalars, so the two are walked side by side
    // and scalar moves on only when a name has a text of its own.
    const QStringList names = memberNames(json);
    // Refuses a sign, a leading zero, a fraction and an exponent: 7 passes, 7.0 and 07 do not.
    static const QRegularExpression integer(QStringLiteral("^(0|[1-9][0-9]*)$"));
    static const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][-+]?[0-9]+)?$"));
    int scalar = 0;
    const qsizetype sourceEnd = names.indexOf("effective_bits");
    for (int i = 0; i < names.size(); ++i) {
        // This range is handled before the test by name below, because the scalar "channels" lies
        // in it and would be taken for the object of the same name. "source" itself opens an
        // object and has no text, so it does not move the counter.
        if (i >= names.indexOf("source") && i <= sourceEnd) {
            scalar += names[i] == "source" ? 0 : 1; // its own test reads the file's description
            continue;
        }
        if (names[i] == "luma" || names[i] == "histogram" || names[i] == "channels" || names[i] == "r" ||
            names[i] == "g" || names[i] == "b" || names[i] == "chroma")
            continue;
        ASSERT_LT(scalar, texts.size());
        const QString &text = texts[scalar++];
        // p99 appears for luma, for each channel and for chroma. The chroma one is the last name
        // of the document, which is how it is told apart.
        const bool fractional = names[i] == "mean" || (names[i] == "p99" && i == names.size() - 1);
        EXPECT_TRUE((fractional ? number : integer).match(text).hasMatch()) << names[i].toStdString() << ": " << text.toStdString();
    }
    // A text left over would be a scalar that the names do not account for.
    EXPECT_EQ(scalar, texts.size());
    expectDocumentHolds(json, figures);
    EXPECT_NE(figures.luma.mean, std::round(figures.luma.mean)); // a fraction is written and read back
    EXPECT_GT(figures.extremes.all255, 0u);
    EXPECT_GT(figures.extremes.all0, 0u);
}

// Each member the summary reads by its path (common/quality_names.h) is one
// the writer writes, and a number.
TEST(QualityDocument, EveryPathTheSummaryReadsIsWritten)
{
    const QJsonObject document = QJsonDocument::fromJson(qualityDocument(figuresOfMixedImage())).object();
    using namespace quality_names::paths;
    for (const QStringList &path : {kPixels, kLumaMean, kLumaP01, kLumaP99, kLumaBelow16, kLumaAbove235,
                                    kAllChannels255, kAllChannels0, kChromaMean}) {
        // Goes down one key at a time. A key that is absent gives an undefined value, whose
        // toObject is empty, so the walk ends undefined and isDouble fails instead of the loop
        // breaking.
        QJsonValue value = document;
        for (const QString &key : path)
            value = value.toObject().value(key);
        EXPECT_TRUE(value.isDouble()) << path.join('.').toStdString();
    }
}

// Through the whole analysis of a file: qc.json beside the thumbnail, the
// same size and pixels as the result document, and the figures of the
// decoded image worked out independently.
TEST(QualityDocument, AnalysisWritesTheFiguresOfTheDecodedImage)
{
    // PNG is lossless, so the figures of the image in memory also hold for the one decoded from
    // the file.
    const AnalysisResult result = analyzedAsPng(mixedImage(), allScopes());
    ASSERT_EQ(result.qualityFiles.size(), 2);
    EXPECT_EQ(result.qualityFiles[0].fileName, quality_names::kThumbnailFile);
    EXPECT_EQ(result.qualityFiles[1].fileName, quality_names::kQualityFile);
    const QByteArray json = result.qualityFiles[1].bytes;
    EXPECT_EQ(memberNames(json), expectedMemberNames());
    // The expected figures come from the reference code, so an error in the measurement cannot
    // cancel itself out here.
    expectDocumentHolds(json, quality_reference::figuresOf(mixedImage()));
    const QJsonObject document = QJsonDocument::fromJson(json).object();
    const QJsonArray rows = rowsOf(result);
    EXPECT_EQ(document.value("width").toInteger(), rowValue(rows, "Width").toInteger());
    EXPECT_EQ(document.value("height").toInteger(), rowValue(rows, "Height").toInteger());
    EXPECT_EQ(document.value("pixels").toInteger(), rowValue(rows, "Pixels").toInteger());
}

} // namespace
