#include "decode/image_decoding.h"
#include "decode/png_bands.h"
#include "tests/support/assembling_band_sink.h"
#include "tests/support/png_cases.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>

namespace {

using png_cases::PngCase;

// What Qt made of a file. An image over the pixel limit has ok false as well, so a caller that
// wants to tell it from a failed read has to look at overPixelLimit first.
struct QtDecode
{
    bool ok = false;
    bool overPixelLimit = false; // not decoded
    QImage::Format statedFormat = QImage::Format_Invalid; // before the read
    QImage image;
};

// As the tool decodes a whole PNG: Qt's reader, named explicitly, into a
// zeroed image of the stated size and format.
QtDecode decodeWithQt(const QByteArray &png, qint64 pixelLimit = std::numeric_limits<qint64>::max())
{
    QByteArray bytes = png;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // With detection off the reader keeps to the PNG handler even when damage has hit the start of
    // the file, instead of trying other formats.
    reader.setAutoDetectImageFormat(false);
    configureReader(reader);
    QtDecode decoded;
    const QSize stated = reader.size();
    decoded.statedFormat = reader.imageFormat();
    // The product is taken in 64 bits, since a damaged header can state 100000 x 100000 pixels,
    // which overflows an int. An invalid size does not count as over the limit and is left to the
    // read to refuse.
    decoded.overPixelLimit = stated.isValid() && qint64(stated.width()) * stated.height() > pixelLimit;
    // The order matters: the limit is tested first, so an oversized image is not allocated.
    decoded.ok = !decoded.overPixelLimit && reader.canRead() && decodeImage(reader, decoded.image);
    return decoded;
}

bool decodeInBands(const QByteArray &png, BandSink &sink)
{
    QByteArray bytes = png;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return decodePngBands(buffer, sink);
}

// The bytes of a scan line that hold pixels (all of a packed row's last byte).
qsizetype usedLineBytes(const QImage &image)
{
    // Rounds up to whole bytes. 13 pixels of 1 bit give (13 + 7) / 8 = 2, and 5 pixels of 24 bits
    // give 15, one less than the padded line.
    return (qsizetype(image.width()) * image.depth() + 7) / 8;
}

void expectSameImage(const QImage &bands, const QImage &whole)
{
    // Format and size come first and end the helper when they differ, because the memcmp below
    // relies on both images having lines of the same length and number.
    ASSERT_EQ(bands.format(), whole.format());
    ASSERT_EQ(bands.size(), whole.size());
    EXPECT_EQ(bands.colorTable(), whole.colorTable());
    const size_t lineBytes = size_t(usedLineBytes(whole));
    for (int y = 0; y < whole.height(); ++y) {
        if (std::memcmp(bands.constScanLine(y), whole.constScanLine(y), lineBytes) != 0) {
            ADD_FAILURE() << "scan line " << y << " differs";
            // One differing line is enough to report; going on could print a failure for every
            // row.
            return;
        }
    }
}

// The band decoder takes exactly the files Qt reads, but for those it leaves
// to the whole-image decode, and gives Qt's image for them.
void expectBandsMatch(const QByteArray &png, const QtDecode &qt, bool bandDecodable, int bandRows)
{
    AssemblingBandSink sink(bandRows);
    const bool ok = decodeInBands(png, sink);
    // Success is demanded exactly when Qt reads the file and it is band decodable. For a file that
    // only the whole-image decode handles, returning true would be the failure.
    EXPECT_EQ(ok, qt.ok && bandDecodable);
    if (!ok || !qt.ok)
        return;
    // The whole-image decode the band decoder stands in for allocates what the
    // reader states before the read; the read keeps it.
    EXPECT_EQ(qt.image.format(), qt.statedFormat);
    EXPECT_TRUE(sink.complete());
    // The number of bands is the height divided by bandRows, rounded up: 17 rows in bands of 7
    // give (17 + 6) / 7 = 3, the last one short.
    EXPECT_EQ(sink.bands, (qt.image.height() + bandRows - 1) / bandRows);
    expectSameImage(sink.image, qt.image);
}

void expectBandsMatchQt(const PngCase &pngCase, int bandRows)
{
    SCOPED_TRACE(QStringLiteral("%1, bands of %2 rows").arg(pngCase.name).arg(bandRows).toStdString());
    ASSERT_FALSE(pngCase.pngBytes.isEmpty());
    const QtDecode qt = decodeWithQt(pngCase.pngBytes);
    // Checks the case itself: if Qt's verdict is not the one the case was built for, comparing
    // further would prove something else.
    ASSERT_EQ(qt.ok, pngCase.qtReads);
    expectBandsMatch(pngCase.pngBytes, qt, pngCase.bandDecodable, bandRows);
}

void expectAllMatchQt(const QList<PngCase> &cases)
{
    for (const PngCase &pngCase : cases) {
        // One row per band, a count that does not divide by 8, one that does, and one so large
        // that any image of up to 1048576 rows comes as a single band.
        for (int bandRows : {1, 7, 16, 1 << 20})
            expectBandsMatchQt(pngCase, bandRows);
    }
}

TEST(PngBands, GiveQtsImageForEveryColourTypeDepthAndTransparency)
{
    expectAllMatchQt(png_cases::formatCases());
}

TEST(PngBands, SetIndicesPastThePaletteAsQtDoes)
{
    expectAllMatchQt(png_cases::paletteCases());
}

TEST(PngBands, GiveQtsImageAtBandAndByteBoundaries)
{
    expectAllMatchQt(png_cases::sizeCases());
}

TEST(PngBands, IgnoreColourAndTextChunksAsQtDoes)
{
    expectAllMatchQt(png_cases::chunkCases());
}

// An interlaced PNG stores its pixels in passes over the whole height, so the upper rows are not
// finished until the last pass.
TEST(PngBands, LeaveInterlacedImagesToTheWholeImageDecode)
{
    expectAllMatchQt(png_cases::interlacedCases());
}

// The verdict counts even when the damage lies late in the file: bands may already have been
// filled, and the decoder still has to return false if Qt does.
TEST(PngBands, EndDamagedFilesAsQtDoes)
{
    expectAllMatchQt(png_cases::damagedCases());
}

bool isInterlaced(const QByteArray &png)
{
    const QByteArray header = png_cases::chunkData(png, "IHDR");
    // The header is 13 bytes: width and height at 4 each, then depth, colour type, compression,
    // filter and, at index 12, the interlace method. A header of another length counts as not
    // interlaced.
    return header.size() == 13 && header[12] != 0;
}

// A few bytes changed at places a fixed seed picks, with the CRCs left
// alone (the damage stops at the CRC check) or made to match (it reaches
// the header fields, the palette, the transparency and the zlib stream):
// wherever it lands, the band decoder ends as Qt's reader does.
TEST(PngBands, EndCorruptedFilesAsQtDoes)
{
    using png_cases::pngLayout;
    using png_cases::Trns;
    png_cases::PngLayout text = pngLayout(PNG_COLOR_TYPE_RGB, 8, Trns::Key);
    text.gamma = true;
    text.textAfter = true;
    png_cases::PngLayout split = pngLayout(PNG_COLOR_TYPE_RGB_ALPHA, 16);
    split.idatBytes = 200;
    const png_cases::PngLayout kinds[] = {text, split, pngLayout(PNG_COLOR_TYPE_PALETTE, 4, Trns::Partial),
                                          pngLayout(PNG_COLOR_TYPE_GRAY, 16, Trns::Key),
                                          pngLayout(PNG_COLOR_TYPE_GRAY, 1, Trns::Key)};
    const char *const kSurvivable[] = {"PLTE", "tRNS", "gAMA", "tEXt", "zTXt"};
    // All damage is drawn from this one sequence, so an added or removed draw changes the rounds
    // after it and can move the two totals checked at the end.
    quint32 noise = 20261216;
    int qtReads = 0;
    int qtFails = 0;
    for (const png_cases::PngLayout &kind : kinds) {
        const QByteArray png = png_cases::encodePng(kind);
        for (int round = 0; round < 80; ++round) {
            // Every fourth round aims at the chunks a file survives damage in.
            const char *target = kSurvivable[png_cases::nextNoise(noise) % std::size(kSurvivable)];
            const png_cases::ChunkSpan span = png_cases::findChunk(png, round % 4 == 3 ? target : "IHDR");
            // A chunk length of 0 falls back to the whole file after the 8-byte signature. This
            // also keeps extent from being 0, which the modulo below could not take.
            const bool aimed = round % 4 == 3 && span.length > 0;
            // The 8 bytes skipped in a chunk are its length and type, so the damage lands in the
            // data.
            const qsizetype from = aimed ? span.offset + 8 : 8;
            const quint32 extent = aimed ? span.length : quint32(png.size() - 8);
            QByteArray damaged = png;
            const int changes = 1 + int(png_cases::nextNoise(noise) % 3);
            for (int i = 0; i < changes; ++i) {
                const qsizetype at = from + qsizetype(png_cases::nextNoise(noise) % extent);
                // Flips one bit, so a single change does alter the byte; two that hit the same bit
                // cancel out.
                damaged[at] = char(damaged[at] ^ (1 << (png_cases::nextNoise(noise) % 8)));
            }
            // Rounds aimed at a chunk are 3, 7, 11 and so on, all odd, so their CRCs are made to
            // match and the damage gets past the check.
            if (round % 2 == 1)
                damaged = png_cases::withFixedCrcs(damaged);
            // Cutting comes after the CRC repair, which therefore works on a file of full length.
            // Up to 39 bytes go, enough to take the 12-byte end chunk and part of what precedes
            // it.
            if (round % 9 == 4)
                damaged.chop(qsizetype(png_cases::nextNoise(noise) % 40));
            SCOPED_TRACE(QStringLiteral("%1, damage %2").arg(png_cases::describe(kind)).arg(round).toStdString());
            // The limit is 4194304 pixels, such as 2048 x 2048. One flipped bit in the width can
            // ask for far more, and such rounds are skipped and counted in neither total.
            const QtDecode qt = decodeWithQt(damaged, 1 << 22);
            if (qt.overPixelLimit)
                continue;
            (qt.ok ? qtReads : qtFails) += 1;
            // Whether the file is interlaced is read from the damaged bytes, since a flip may have
            // changed that very field.
            expectBandsMatch(damaged, qt, !isInterlaced(damaged), 7);
        }
    }
    // Both endings were reached, or the sweep compared little.
    EXPECT_GT(qtReads, 15) << qtReads << " read, " << qtFails << " failed";
    EXPECT_GT(qtFails, 150);
}

TEST(PngBands, ReadFromTheDevicesCurrentPosition)
{
    const QByteArray png = png_cases::encodePng(png_cases::pngLayout(PNG_COLOR_TYPE_PALETTE, 4, png_cases::Trns::Key));
    QByteArray bytes = QByteArray("leading bytes") + png;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // "leading bytes" is 13 characters long, so the device stands on the PNG signature. A decoder
    // that rewinds to 0 would meet the text instead.
    buffer.seek(13);
    AssemblingBandSink sink(5);
    ASSERT_TRUE(decodePngBands(buffer, sink));
    expectSameImage(sink.image, decodeWithQt(png).image);
}

TEST(PngBands, RejectAnEmptyDevice)
{
    AssemblingBandSink sink;
    EXPECT_FALSE(decodeInBands(QByteArray(), sink));
    EXPECT_TRUE(sink.image.isNull());
}

} // namespace
