/*
 * Runs the JPEG, PNG, WebP and TIFF band decoders over small files encoded in memory, first
 * against a sink that refuses at a chosen call and then against one that accepts everything. Each
 * file travels with its decoder in a DecoderCase, so one loop serves all four formats. The verdict
 * comes from two sides: the decoder's return value and what the sink recorded of the calls made to
 * it.
 */
#include "decode/jpeg_bands.h"
#include "decode/png_bands.h"
#include "decode/webp_bands.h"
#include "decode/tiff_bands.h"

#include "tests/support/jpeg_cases.h"
#include "tests/support/png_cases.h"
#include "tests/support/refusing_band_sink.h"
#include "tests/support/webp_cases.h"
#include "tests/support/tiff_cases.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A TIFF of one kind, in strips of 5 rows or tiles of 16, 30 x 22 pixels.
QByteArray tiffOf(const char *kind, int tileSize = 0)
{
    // The kind supplies the pixel format, and the fields set here override size and packing. A
    // tile size of 0 keeps strips, 22 rows making four of 5 and a last one of 2; tiles of 16 make
    // two across and two down, the right and lower ones reaching past the image's edge.
    tiff_cases::TiffLayout layout = tiff_cases::kind(kind);
    layout.width = 30;
    layout.height = 22;
    layout.tileSize = tileSize;
    layout.compression = COMPRESSION_ADOBE_DEFLATE;
    return tiff_cases::encodeTiff(layout);
}

using BandDecode = std::function<bool(QIODevice &, BandSink &)>;

struct DecoderCase
{
    const char *name;
    QByteArray bytes;
    BandDecode decode;
};

// Every band decoder runs the same band loop: whatever call the sink refuses,
// and whatever band it hands out that the rows do not fit, the decode ends
// there, with no call after it and no image.
TEST(BandLoop, EveryDecoderStopsAtTheSinksFirstRefusal)
{
    jpeg_cases::Coding progressive = jpeg_cases::sized(30, 22);
    progressive.progressive = true;
    const DecoderCase decoders[] = {
        {"JPEG colour", jpeg_cases::encodeJpeg(jpeg_cases::sized(30, 22)), decodeJpegBands},
        {"JPEG grey", jpeg_cases::encodeJpeg(jpeg_cases::grey(30, 22)), decodeJpegBands},
        {"JPEG CMYK", jpeg_cases::encodeJpeg(jpeg_cases::cmyk(JCS_CMYK, true)), decodeJpegBands},
        {"JPEG progressive", jpeg_cases::encodeJpeg(progressive), decodeJpegBands},
        {"PNG RGB 16-bit with tRNS",
         png_cases::encodePng(png_cases::pngLayout(PNG_COLOR_TYPE_RGB, 16, png_cases::Trns::Key)), decodePngBands},
        {"PNG palette", png_cases::encodePng(png_cases::pngLayout(PNG_COLOR_TYPE_PALETTE, 4, png_cases::Trns::Key)),
         decodePngBands},
        {"WebP lossy with alpha", webp_cases::encodeWebp(webp_cases::sized(30, 22, false, true)), decodeWebpBands},
        {"WebP lossless", webp_cases::encodeWebp(webp_cases::sized(30, 22, true, false)), decodeWebpBands},
        {"TIFF RGB 8 (libtiff's RGBA reader)", tiffOf("RGB 8"), decodeTiffBands},
        {"TIFF RGBA 8 in tiles", tiffOf("RGBA 8 associated", 16), decodeTiffBands},
        {"TIFF RGB 16 (scan lines)", tiffOf("RGB 16"), decodeTiffBands},
        {"TIFF mono in tiles", tiffOf("mono", 16), decodeTiffBands},
    };
    using Refusal = RefusingBandSink::Refusal;
    // Each decoder meets each of the nine refusals, 108 decodes in all. A refusal that is never
    // reached would let the decode succeed and fail the test, so every file above must be tall
    // enough to get to band 3.
    const struct
    {
        Refusal refusal;
        int atBand;
    } refusals[] = {{Refusal::Begin, 0},         {Refusal::NullBand, 0},      {Refusal::NullBand, 3},
                    {Refusal::NarrowBand, 1},    {Refusal::TooManyRows, 2},   {Refusal::EmptyBand, 0},
                    {Refusal::OtherFirstRow, 1}, {Refusal::Filled, 0},        {Refusal::Filled, 2}};
    for (const DecoderCase &decoder : decoders) {
        // An empty file would make a decoder fail on its own, and the refusal checks would then
        // pass without testing anything.
        ASSERT_FALSE(decoder.bytes.isEmpty()) << decoder.name;
        for (const auto &refusal : refusals) {
            SCOPED_TRACE(testing::Message() << decoder.name << ", refusal " << int(refusal.refusal) << " at band "
                                            << refusal.atBand);
            // Decoding moves the read position and the sink remembers its calls, so each pair
            // starts with a fresh buffer and sink.
            QBuffer buffer;
            buffer.setData(decoder.bytes);
            buffer.open(QIODevice::ReadOnly);
            RefusingBandSink sink(refusal.refusal, refusal.atBand);
            EXPECT_FALSE(decoder.decode(buffer, sink));
            // A false result could also come from a decoder that kept calling and failed later;
            // this count tells the two apart.
            EXPECT_EQ(sink.callsAfterRefusal, 0) << "the decode went on after the sink refused";
            EXPECT_FALSE(sink.complete());
        }
    }
}

// With a sink that refuses nothing, the same files decode whole: the cases
// above are refused for the refusal alone.
TEST(BandLoop, TheSameFilesDecodeWholeWhenNothingIsRefused)
{
    const DecoderCase decoders[] = {
        {"JPEG", jpeg_cases::encodeJpeg(jpeg_cases::sized(30, 22)), decodeJpegBands},
        {"PNG", png_cases::encodePng(png_cases::pngLayout(PNG_COLOR_TYPE_RGB, 16, png_cases::Trns::Key)),
         decodePngBands},
        {"WebP lossy", webp_cases::encodeWebp(webp_cases::sized(30, 22, false, false)), decodeWebpBands},
        {"WebP lossless with alpha", webp_cases::encodeWebp(webp_cases::sized(30, 22, true, true)), decodeWebpBands},
        {"TIFF scan lines", tiffOf("grey 16"), decodeTiffBands},
        {"TIFF tiles", tiffOf("palette 8", 16), decodeTiffBands},
        {"TIFF RGBA reader", tiffOf("CMYK 8"), decodeTiffBands},
    };
    for (const DecoderCase &decoder : decoders) {
        QBuffer buffer;
        buffer.setData(decoder.bytes);
        buffer.open(QIODevice::ReadOnly);
        AssemblingBandSink sink(4);
        EXPECT_TRUE(decoder.decode(buffer, sink)) << decoder.name;
        EXPECT_TRUE(sink.complete()) << decoder.name;
        // At least three bands show that the loop went round repeatedly, which a file delivered in
        // one piece would not.
        EXPECT_GT(sink.bands, 2) << decoder.name;
    }
}

} // namespace
