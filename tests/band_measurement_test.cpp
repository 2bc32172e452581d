#include "analysis/analyze_image.h"

#include "test_support.h"
#include "tests/support/qt_band_decoder.h"

#include <QImageReader>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Qt's reader in place of the band decoder of each of the five decoders the
// tool accepts, so that every format is decoded in bands.
constexpr char kPng[] = "png";
constexpr char kJpeg[] = "jpeg";
constexpr char kBmp[] = "bmp";
constexpr char kWebp[] = "webp";
constexpr char kTiff[] = "tiff";

template <const char *Decoder>
bool decodeWithQtInBandsAs(QIODevice &device, BandSink &sink)
{
    return decodeWithQtInBands(Decoder, device, sink);
}

constexpr NamedBandDecoder kQtForEveryFormat[] = {
    {kPng, decodeWithQtInBandsAs<kPng>},   {kJpeg, decodeWithQtInBandsAs<kJpeg>},
    {kBmp, decodeWithQtInBandsAs<kBmp>},   {kWebp, decodeWithQtInBandsAs<kWebp>},
    {kTiff, decodeWithQtInBandsAs<kTiff>},
};
const BandDecoderTable kQtBandDecoders = bandDecoderTable(kQtForEveryFormat);

AnalysisOptions withBandDecoders(const BandDecoderTable &table)
{
    AnalysisOptions options;
    options.bandDecoders = &table;
    return options;
}

AnalysisOptions wholeImageOnly()
{
    AnalysisOptions options;
    options.bandDecoders = wholeImagesOnly();
    return options;
}

AnalysisOptions qtBands(bool useSecondThread)
{
    AnalysisOptions options = withBandDecoders(kQtBandDecoders);
    options.threads = useSecondThread ? ThreadBudget{2, 2} : inlineThreadBudget();
    return options;
}

// Hands on the bands of another sink until it has handed on `left`, then
// gives no more buffers, as a decoder that gives up would stop.
struct GivingUpSink : BandSink
{
    BandSink &inner;
    int left;
    GivingUpSink(BandSink &inner, int left) : inner(inner), left(left) {}
    bool begin(const BandLayout &layout) override { return inner.begin(layout); }
    BandBuffer nextBand(int row) override { return left-- > 0 ? inner.nextBand(row) : BandBuffer(); }
    bool bandFilled(const BandBuffer &band) override { return inner.bandFilled(band); }
};

// How many bands the giving-up PNG decoder hands on; set by its test before
// each analysis, as a band decoder takes no state of its own.
int bandsBeforeGivingUp = 0;

bool decodePngGivingUp(QIODevice &device, BandSink &sink)
{
    GivingUpSink givingUp(sink, bandsBeforeGivingUp);
    return decodeWithQtInBands(kPng, device, givingUp);
}

constexpr NamedBandDecoder kGivingUpPng[] = {{kPng, decodePngGivingUp}};
const BandDecoderTable kGivingUpBandDecoders = bandDecoderTable(kGivingUpPng);

bool decodePngThenReportFailure(QIODevice &device, BandSink &sink)
{
    decodeWithQtInBands(kPng, device, sink);
    return false;
}

constexpr NamedBandDecoder kLyingPng[] = {{kPng, decodePngThenReportFailure}};
const BandDecoderTable kLyingBandDecoders = bandDecoderTable(kLyingPng);

// Fills every band a tenth of a second late, counting them.
struct SlowSink : BandSink
{
    BandSink &inner;
    std::atomic<int> &filled;
    SlowSink(BandSink &inner, std::atomic<int> &filled) : inner(inner), filled(filled) {}
    bool begin(const BandLayout &layout) override { return inner.begin(layout); }
    BandBuffer nextBand(int row) override { return inner.nextBand(row); }
    bool bandFilled(const BandBuffer &band) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ++filled;
        return inner.bandFilled(band);
    }
};

// The bands the slow PNG decoder has filled; reset by its test.
std::atomic<int> slowBandsFilled{0};

bool decodePngSlowly(QIODevice &device, BandSink &sink)
{
    SlowSink slow(sink, slowBandsFilled);
    return decodeWithQtInBands(kPng, device, slow);
}

constexpr NamedBandDecoder kSlowPng[] = {{kPng, decodePngSlowly}};
const BandDecoderTable kSlowBandDecoders = bandDecoderTable(kSlowPng);

// The same document and the same scope images, byte for byte.
void expectSameResult(const AnalysisResult &actual, const AnalysisResult &expected, const std::string &what)
{
    EXPECT_EQ(actual.data, expected.data) << what;
    // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves only this
    // helper, so the calling test goes on.
    ASSERT_EQ(actual.scopeImages.size(), expected.scopeImages.size()) << what;
    for (qsizetype i = 0; i < expected.scopeImages.size(); ++i) {
        EXPECT_EQ(actual.scopeImages[i].fileName, expected.scopeImages[i].fileName) << what;
        EXPECT_TRUE(actual.scopeImages[i].png == expected.scopeImages[i].png)
            << what << ": " << expected.scopeImages[i].fileName.toStdString();
    }
}

class BandMeasurementTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    // A function that returns a value cannot use ASSERT, so a failed save is recorded and the path
    // is returned all the same.
    QString save(const QString &name, const QImage &image, const char *format)
    {
        const QString path = temp.filePath(name);
        EXPECT_TRUE(image.save(path, format)) << name.toStdString();
        return path;
    }

    // Whole-image and band measurements of the file agree, with the bands
    // counted alongside the decode and inline.
    void expectBandsMatchWholeImage(const QString &path, const std::string &what)
    {
        const AnalysisResult whole = analyzeImage(path, allScopes(), Deadline(20000), wholeImageOnly());
        ASSERT_EQ(rowValue(rowsOf(whole), "Status"), QJsonValue(QJsonValue::Undefined)) << what;
        for (const bool alongside : {true, false})
            expectSameResult(analyzeImage(path, allScopes(), Deadline(20000), qtBands(alongside)), whole,
                             what + (alongside ? ", counted alongside" : ", counted inline"));
    }

    QTemporaryDir temp;
};

// A JPEG with an Exif segment stating the orientation (1 to 8) put in
// right after its start marker.
QByteArray withExifOrientation(const QByteArray &jpeg, int orientation)
{
    // The lengths are passed because the literals hold zero bytes, at which a plain C string would
    // end. The parts add up to 25 + 1 + 6 = 32 bytes.
    const QByteArray exif = QByteArray("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 25) +
                            char(orientation) + QByteArray("\0\0\0\0\0\0", 6);
    QByteArray segment("\xff\xe1");
    // The segment's length is written high byte first and counts its own two bytes but not the
    // marker: 32 + 2 = 34, stored as 0 and 34.
    segment += char((exif.size() + 2) >> 8);
    segment += char((exif.size() + 2) & 0xff);
    return jpeg.left(2) + segment + exif + jpeg.mid(2);
}

// The waveform's columns follow the displayed x of each stored pixel under
// every orientation.
TEST_F(BandMeasurementTest, EveryOrientationMatchesTheOrientedImage)
{
    // One encoding serves all eight files, so they differ only in the stated orientation. The
    // sides are unequal, so an orientation that swaps them changes the displayed width from 53 to
    // 21.
    const QByteArray plain = readFileBytes(save("plain.jpg", randomImage(53, 21, QImage::Format_RGB32, 3), "JPEG"));
    QSet<int> orientationsSeen;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const QString path = temp.filePath(QString("turned-%1.jpg").arg(orientation));
        ASSERT_TRUE(writeFileBytes(path, withExifOrientation(plain, orientation)));
        // Were the Exif segment ignored, all eight files would read as unturned and the comparison
        // would still pass. The set keeps equal transformations once, so its size shows whether
        // they differ.
        orientationsSeen.insert(int(QImageReader(path).transformation()));
        expectBandsMatchWholeImage(path, "orientation " + std::to_string(orientation));
    }
    EXPECT_EQ(orientationsSeen.size(), 8) << "each orientation reached Qt as a transformation of its own";
}

TEST_F(BandMeasurementTest, EveryRowAloneFormatMatchesTheWholeImage)
{
    struct Case
    {
        QImage::Format format;
        const char *file;
    };
    const Case cases[] = {
        {QImage::Format_RGB32, "png"},      {QImage::Format_ARGB32, "png"},  {QImage::Format_Grayscale8, "png"},
        {QImage::Format_Grayscale16, "png"}, {QImage::Format_Indexed8, "png"}, {QImage::Format_Mono, "png"},
        {QImage::Format_RGBX64, "png"},     {QImage::Format_RGBA64, "png"},  {QImage::Format_ARGB32, "bmp"},
        {QImage::Format_ARGB32_Premultiplied, "tif"},
    };
    for (const Case &c : cases) {
        const QImage image = randomImage(77, 45, c.format, 8);
        // Number and suffix together keep the names apart: ARGB32, which is 5, gives f5.png and
        // f5.bmp.
        const QString name = QString("f%1.%2").arg(int(c.format)).arg(c.file);
        expectBandsMatchWholeImage(save(name, image, c.file), name.toStdString());
    }
}

// Bands of 16 rows at this width: one band, a row short of one, one and a
// row over.
TEST_F(BandMeasurementTest, HeightsAroundTheBandMatchTheWholeImage)
{
    // With 16 rows to a band, 17 rows leave a last band of one row after one full band, and 33
    // after two.
    for (const int height : {1, 15, 16, 17, 33}) {
        const QString name = QString("h%1.png").arg(height);
        expectBandsMatchWholeImage(save(name, randomImage(8192, height, QImage::Format_RGB32, 5), "png"),
                                   name.toStdString());
    }
}

// A band decoder that gives up part way leaves no trace: the whole image is
// decoded and measured as if bands had never been tried.
TEST_F(BandMeasurementTest, AnAbandonedBandDecodeCountsNothing)
{
    const QString path = save("a.png", randomImage(8192, 70, QImage::Format_RGB32, 6), "png");
    const AnalysisResult whole = analyzeImage(path, allScopes(), Deadline(20000), wholeImageOnly());

    struct Declines
    {
        const char *what;
        int bandsBeforeGivingUp;
    };
    for (const Declines d : {Declines{"at the start", 0}, Declines{"part way", 2}}) {
        bandsBeforeGivingUp = d.bandsBeforeGivingUp;
        expectSameResult(analyzeImage(path, allScopes(), Deadline(20000), withBandDecoders(kGivingUpBandDecoders)),
                         whole, d.what);
    }

    // A decoder that reports failure after delivering every row is not
    // believed either.
    expectSameResult(analyzeImage(path, allScopes(), Deadline(20000), withBandDecoders(kLyingBandDecoders)), whole,
                     "failure after every row");
}

// The deadline is looked at after every band, so a slow decode stops at the
// first band past it, with the deadline report.
TEST_F(BandMeasurementTest, TheDeadlineStopsTheDecodeBetweenBands)
{
    const QString path = save("slow.png", randomImage(8192, 160, QImage::Format_RGB32, 7), "png");
    slowBandsFilled = 0;
    const AnalysisResult result =
        analyzeImage(path, allScopes(), Deadline(250), withBandDecoders(kSlowBandDecoders));
    EXPECT_EQ(rowValue(rowsOf(result), "Status").toString(), "QueryError");
    EXPECT_TRUE(result.scopeImages.isEmpty());
    EXPECT_LT(slowBandsFilled.load(), 10) << "of 10 bands, the decode went on past the deadline";
}

} // namespace
