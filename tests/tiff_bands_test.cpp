#include "decode/image_decoding.h"
#include "decode/tiff_bands.h"
#include "tests/support/assembling_band_sink.h"
#include "tests/support/tiff_cases.h"

#include <QBuffer>
#include <QImageReader>
#include <QTemporaryFile>

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

using tiff_cases::TiffCase;

struct QtDecode
{
    bool ok = false;
    QImage::Format statedFormat = QImage::Format_Invalid; // before the read
    QImage image;
};

// As the tool decodes a whole TIFF, before the orientation: Qt's reader,
// named explicitly, into a zeroed image of the stated size and format.
QtDecode decodeWithQt(const QByteArray &tiff)
{
    QByteArray bytes = tiff;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "tiff");
    reader.setAutoDetectImageFormat(false);
    configureReader(reader);
    reader.setAutoTransform(false);
    QtDecode decoded;
    decoded.statedFormat = reader.imageFormat();
    decoded.ok = reader.canRead() && decodeImage(reader, decoded.image);
    return decoded;
}

bool decodeInBands(const QByteArray &tiff, BandSink &sink)
{
    QByteArray bytes = tiff;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return decodeTiffBands(buffer, sink);
}

// The formats the band decoder hands on; the others the measurer would not
// take in bands.
bool takenInBands(QImage::Format format)
{
    return format != QImage::Format_RGBA64_Premultiplied && format != QImage::Format_RGBX32FPx4 &&
           format != QImage::Format_RGBA32FPx4 && format != QImage::Format_RGBA32FPx4_Premultiplied &&
           format != QImage::Format_RGBX16FPx4 && format != QImage::Format_RGBA16FPx4 &&
           format != QImage::Format_RGBA16FPx4_Premultiplied && format != QImage::Format_Invalid;
}

void expectSameImage(const QImage &bands, const QImage &whole)
{
    ASSERT_EQ(bands.format(), whole.format());
    ASSERT_EQ(bands.size(), whole.size());
    EXPECT_EQ(bands.colorTable(), whole.colorTable());
    const size_t lineBytes = size_t((qsizetype(whole.width()) * whole.depth() + 7) / 8);
    for (int y = 0; y < whole.height(); ++y) {
        if (std::memcmp(bands.constScanLine(y), whole.constScanLine(y), lineBytes) != 0) {
            ADD_FAILURE() << "scan line " << y << " differs";
            return;
        }
    }
}

// The band decoder takes exactly the files Qt reads in the formats it
// hands on, and gives Qt's image for them.
void expectBandsMatch(const QByteArray &tiff, const QtDecode &qt, int bandRows, bool bandDecodable = true)
{
    AssemblingBandSink sink(bandRows);
    const bool ok = decodeInBands(tiff, sink);
    EXPECT_EQ(ok, qt.ok && bandDecodable && takenInBands(qt.statedFormat));
    if (!ok || !qt.ok)
        return;
    EXPECT_EQ(qt.image.format(), qt.statedFormat);
    EXPECT_TRUE(sink.complete());
    EXPECT_EQ(sink.bands, (qt.image.height() + bandRows - 1) / bandRows);
    expectSameImage(sink.image, qt.image);
}

void expectAllMatchQt(const QList<TiffCase> &cases)
{
    ASSERT_FALSE(cases.isEmpty());
    for (const TiffCase &tiffCase : cases) {
        SCOPED_TRACE(tiffCase.name.toStdString());
        ASSERT_FALSE(tiffCase.bytes.isEmpty()) << "libtiff did not write it";
        const QtDecode qt = decodeWithQt(tiffCase.bytes);
        ASSERT_EQ(qt.ok, tiffCase.qtReads);
        EXPECT_EQ(qt.statedFormat, tiffCase.qtFormat);
        for (int bandRows : {1, 7, 16, 1 << 20}) {
            SCOPED_TRACE(testing::Message() << "bands of " << bandRows << " rows");
            expectBandsMatch(tiffCase.bytes, qt, bandRows);
        }
    }
}

TEST(TiffBands, GiveQtsImageForEveryLayoutCompressionAndOrganisation)
{
    expectAllMatchQt(tiff_cases::layoutCases());
}

TEST(TiffBands, GiveQtsImageForJpegInsideTiff)
{
    expectAllMatchQt(tiff_cases::jpegCases());
}

TEST(TiffBands, LeaveTheOrientationToTheMeasurer)
{
    expectAllMatchQt(tiff_cases::orientationCases());
}

TEST(TiffBands, GiveQtsImageAtStripTileBandAndByteBoundaries)
{
    expectAllMatchQt(tiff_cases::sizeCases());
}

// libtiff's RGBA reader reads each strip of subsampled YCbCr as rows times a
// scan line that rounds a block row's bytes down, into one buffer for the
// whole image: a short last strip leaves the end of its last block as the
// strip before left it (a 4 x 9 image in 4 x 4 blocks, in strips of 8 and 1
// rows, takes its last block's colour from the first strip).
TEST(TiffBands, GiveQtsImageForSubsampledYCbCrInEveryStripAndTileLayout)
{
    const QList<TiffCase> cases = tiff_cases::ycbcrCases();
    expectAllMatchQt(cases);
    int read = 0;
    for (const TiffCase &ycbcr : cases)
        read += ycbcr.qtReads ? 1 : 0;
    // Most of the layouts reach a comparison of pixels.
    EXPECT_GT(read, cases.size() * 2 / 3) << read << " of " << cases.size();
}

// A strip (or row of tiles) whose RGBA would outgrow a band's memory is left
// to the whole-image decode; the same image in smaller strips is not.
TEST(TiffBands, LeaveStripsTooLargeForABandToTheWholeImageDecode)
{
    for (const bool oneStrip : {true, false}) {
        tiff_cases::TiffLayout layout = tiff_cases::kind("RGB 8");
        layout.width = 1600;
        layout.height = 1400;
        layout.rowsPerStrip = oneStrip ? 0 : 64;
        layout.compression = COMPRESSION_ADOBE_DEFLATE;
        SCOPED_TRACE(oneStrip ? "one strip" : "strips of 64 rows");
        const QByteArray tiff = tiff_cases::encodeTiff(layout);
        const QtDecode qt = decodeWithQt(tiff);
        ASSERT_TRUE(qt.ok);
        expectBandsMatch(tiff, qt, 100, !oneStrip);
    }
}

// Wherever damage lands, the band decoder ends as Qt's reader does.
TEST(TiffBands, EndDamagedFilesAsQtDoes)
{
    const QList<TiffCase> cases = tiff_cases::damagedCases();
    ASSERT_FALSE(cases.isEmpty());
    int qtReads = 0;
    int qtFails = 0;
    for (const TiffCase &damaged : cases) {
        SCOPED_TRACE(damaged.name.toStdString());
        const QtDecode qt = decodeWithQt(damaged.bytes);
        (qt.ok ? qtReads : qtFails) += 1;
        expectBandsMatch(damaged.bytes, qt, 7);
    }
    // Both endings were reached, or the sweep compared little.
    EXPECT_GT(qtReads, 100) << qtReads << " read, " << qtFails << " failed";
    EXPECT_GT(qtFails, 100) << qtReads << " read, " << qtFails << " failed";
}

// A strip or tile that decodes short of its end without an error keeps
// what the buffer held before. libtiff's RGBA reader reads every strip or
// tile into one buffer, which the band decoder keeps as long: the same
// pixels. Qt reads the first tile of a sample-by-sample format into memory
// fresh from the allocator, which no decoder can reproduce: such a file is
// left to Qt's reader, while one whose later tile stops short is decoded.
TEST(TiffBands, KeepWhatAStripThatStopsShortLeavesAsQtDoes)
{
    const struct
    {
        const char *kind;
        int tileSize;
        int overlong;
        bool bandDecodable;
    } cases[] = {{"RGB 8", 0, 0, true},       {"RGB 8", 0, 3, true},      {"RGBA 8 associated", 16, 1, true},
                 {"RGBA 8 associated", 16, 3, true}, {"grey 8", 16, 0, false}, {"grey 8", 16, 2, true},
                 {"RGB 16", 0, 2, true},      {"grey 16", 16, 0, false}};
    for (const auto &c : cases) {
        tiff_cases::TiffLayout layout = tiff_cases::kind(c.kind);
        layout.compression = COMPRESSION_ADOBE_DEFLATE;
        layout.tileSize = c.tileSize;
        SCOPED_TRACE(testing::Message() << c.kind << (c.tileSize ? " in tiles" : " in strips") << ", unit "
                                        << c.overlong << " overlong");
        const QByteArray tiff = tiff_cases::encodeWithOverlongUnit(layout, c.overlong);
        ASSERT_FALSE(tiff.isEmpty());
        const QtDecode qt = decodeWithQt(tiff);
        ASSERT_TRUE(qt.ok);
        expectBandsMatch(tiff, qt, 7, c.bandDecodable);
    }
}

// libtiff reports every damaged file it meets, through handlers that print
// to stderr unless a file has its own: the band decoder's print nothing,
// on either stream, whatever the file.
TEST(TiffBands, PrintNothingAboutDamagedFiles)
{
    QTemporaryFile captured;
    ASSERT_TRUE(captured.open());
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(STDOUT_FILENO);
    const int savedErr = ::dup(STDERR_FILENO);
    ASSERT_GE(savedOut, 0);
    ASSERT_GE(savedErr, 0);
    ::dup2(captured.handle(), STDOUT_FILENO);
    ::dup2(captured.handle(), STDERR_FILENO);
    int decoded = 0;
    int failed = 0;
    for (const TiffCase &damaged : tiff_cases::damagedCases()) {
        AssemblingBandSink sink(7);
        (decodeInBands(damaged.bytes, sink) ? decoded : failed) += 1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);
    EXPECT_GT(failed, 100) << "the damage reached too little of libtiff";
    EXPECT_GT(decoded, 0);
    EXPECT_EQ(captured.size(), 0) << captured.readAll().left(400).toStdString();
}

TEST(TiffBands, RejectWhatIsNoTiff)
{
    const QByteArray notTiff[] = {QByteArray(), QByteArray("II*"), QByteArray("II*\0", 4),
                                  QByteArray("MM\0*\0\0\0\x08", 8), QByteArray("\x89PNG\r\n\x1a\n", 8)};
    for (const QByteArray &bytes : notTiff) {
        AssemblingBandSink sink;
        EXPECT_FALSE(decodeInBands(bytes, sink)) << bytes.toHex().toStdString();
        EXPECT_TRUE(sink.image.isNull()) << bytes.toHex().toStdString();
    }
}

} // namespace
