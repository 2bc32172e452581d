// libFuzzer harness for the band decoders (JPEG through libjpeg-turbo, PNG
// through libpng, WebP through libwebp's incremental decoder, TIFF through
// libtiff): hostile files reach them through the libraries' error longjmps
// and libtiff's strip, tile and RGBA readers, where leaks and use after free
// hide, and, for WebP, through the data handed over a piece at a time.
// VANTREL_FUZZ_SUFFIX picks the decoder (png, the default, jpg / jpeg, webp,
// or tif / tiff).
//
// Each input within a budget of a few megapixels (and, for JPEG, the tool's
// scan limit) is decoded by Qt's reader as the tool decodes it (a JPEG whose
// image data is partly lost refused), before orientation, and in bands into
// a sink that puts the image together; a WebP is first bounded by its RIFF
// size, as the tool reads it. The run aborts when the two disagree: the band
// decoder succeeding where Qt's reader fails, failing where it succeeds (but
// for an interlaced PNG or any WebP, which the tool leaves to Qt's reader
// where the band decoder cannot vouch for the rows: animations, frames of
// several partitions; and a TIFF whose layout the band decoder's own
// judgement (decode/tiff_layout.h) leaves to Qt's reader, too large for a
// band's memory, delivered through libtiff's RGBA reader called for each
// strip or row of tiles, which is stricter with uncompressed data, or with
// a first tile whose pixels Qt takes from fresh memory, all of which the
// tool leaves to Qt's reader), or giving
// other pixels. Nothing is drawn or written, so it runs thousands of small
// inputs a second. Among the TIFF seeds of the malformed corpus are YCbCr
// files in every subsampling, in strips that end inside a block and in
// tiles that the image's edges cut, where libtiff's RGBA reader takes the end
// of a block from what the strip before left in its buffer.

#include "fuzz_support.h"
#include "png_crc_repair.h"

#include "decode/band_decoding.h"
#include "decode/image_decoding.h"
#include "decode/input_limits.h"
#include "decode/jpeg_bands.h"
#include "decode/tiff_layout.h"
#include "tests/support/assembling_band_sink.h"

#include <QBuffer>
#include <QImageReader>

#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr quint64 kFuzzPixelBudget = 4000000;

QByteArray g_decoder = "png";

[[noreturn]] void broken(const char *what, const QImage &image)
{
    std::fprintf(stderr, "vantrel-fuzz-bands: %s (%d x %d, format %d)\n", what, image.width(), image.height(),
                 int(image.format()));
    std::abort();
}

enum class QtDecode { Refused, Failed, Decoded };

// What Qt's reader decodes from the same bytes, as stored in the file; what
// the tool would refuse before decoding is not decoded.
QtDecode decodeWithQt(const QByteArray &bytes, QImage &image)
{
    if (g_decoder == "jpeg" &&
        jpegScanCount(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size()) > kMaxJpegScans)
        return QtDecode::Refused;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, g_decoder);
    reader.setAutoDetectImageFormat(false);
    configureReader(reader);
    reader.setAutoTransform(false);
    const QSize stated = reader.size();
    if (stated.isValid() && quint64(stated.width()) * quint64(stated.height()) > kFuzzPixelBudget)
        return QtDecode::Refused;
    if (!decodeImage(reader, image))
        return QtDecode::Failed;
    // The tool refuses a JPEG whose image data is partly lost, which Qt's
    // reader decodes.
    QBuffer again;
    again.setData(bytes);
    again.open(QIODevice::ReadOnly);
    return g_decoder == "jpeg" && !jpegDecodesWithoutLoss(again) ? QtDecode::Failed : QtDecode::Decoded;
}

// The interlace method in the header of a PNG, where the header is whole.
bool interlacedPng(const QByteArray &bytes)
{
    return bytes.size() > 28 && bytes.mid(12, 4) == "IHDR" && bytes.at(28) != 0;
}

// Small enough that no strip, tile or row of tiles the TIFF band decoder
// reads could outgrow a band's memory.
bool tiffFitsABand(const QImage &image)
{
    return image.sizeInBytes() <= (qsizetype(256) << 10);
}

// Qt reads the first tile of a sample-by-sample format into memory fresh
// from the allocator; where the tile's decode leaves some of it unwritten,
// Qt's pixels are whatever the allocator held, and the band decoder
// declines the file.
bool firstTileUndefined(TIFF *tiff)
{
    const tmsize_t size = TIFFTileSize(tiff);
    if (size <= 0 || size > (tmsize_t(64) << 20))
        return true;
    std::vector<uchar> overOnes(size_t(size), 0xff);
    std::vector<uchar> overZeros(size_t(size), 0);
    return TIFFReadTile(tiff, overOnes.data(), 0, 0, 0, 0) >= 0 &&
           TIFFReadTile(tiff, overZeros.data(), 0, 0, 0, 0) >= 0 && overOnes != overZeros;
}

// A TIFF the band decoder may decline: one its own judgement of the layout
// leaves to Qt's reader, one too large for a band's memory, one delivered
// through a call of libtiff's RGBA reader for each piece (stricter with
// uncompressed data than Qt's single call), or one whose first tile Qt
// takes from fresh memory.
bool tiffDeclineAllowed(const QByteArray &bytes, const QImage &byQt)
{
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    const TiffFile file(device);
    TiffLayout layout;
    if (!file.tiff || !judgeTiffLayout(file.tiff, layout) || !tiffFitsABand(byQt))
        return true;
    return layout.delivery == TiffDelivery::RgbaEachPiece ||
           (layout.delivery == TiffDelivery::Tiles && firstTileUndefined(file.tiff));
}

bool declineAllowed(const QByteArray &bytes, const QImage &byQt)
{
    if (g_decoder == "png")
        return interlacedPng(bytes);
    if (g_decoder == "webp")
        return true;
    if (g_decoder == "tiff")
        return tiffDeclineAllowed(bytes, byQt);
    return false;
}

bool sameScanLines(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format() || a.colorTable() != b.colorTable())
        return false;
    const qsizetype used = (qsizetype(a.width()) * a.depth() + 7) / 8;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(used)) != 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_support::silenceQt();
    g_decoder = fuzz_support::decoderForSuffix(fuzz_support::suffixFromEnvironment());
    if (g_decoder.isEmpty() || g_decoder == "bmp") {
        std::fprintf(stderr, "vantrel-fuzz-bands: decodes png, jpg, jpeg, webp, tif or tiff only\n");
        std::exit(1);
    }
    // Qt's reader leaves libtiff's own handlers in place, which would print
    // every message about a malformed file into libFuzzer's log.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    if (g_decoder == "png")
        png_crc_repair::requireWorkingRepair("vantrel-fuzz-bands");
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed)
{
    return png_crc_repair::mutate(data, size, maxSize, seed, g_decoder == "png");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    if (g_decoder == "webp")
        bytes.truncate(statedRiffExtent(bytes.left(12), bytes.size()));
    QImage byQt;
    const QtDecode qt = decodeWithQt(bytes, byQt);
    if (qt == QtDecode::Refused)
        return 0;

    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    // Band heights from 1 to 19 rows, so that bands end inside and across
    // JPEG's 8- and 16-row blocks.
    AssemblingBandSink sink(int(size % 19) + 1);
    const BandDecoder decodeInBands = bandDecoderFor(kBandDecoders, g_decoder);
    const bool inBands = decodeInBands && decodeInBands(device, sink);
    if (inBands && qt == QtDecode::Failed)
        broken("a band decode of an input Qt's reader does not decode", sink.image);
    if (!inBands && qt == QtDecode::Decoded && !declineAllowed(bytes, byQt))
        broken("a band decode that fails where Qt's reader succeeds", byQt);
    if (inBands && !sink.complete())
        broken("a band decode that claims success without every row", sink.image);
    if (inBands && !sameScanLines(sink.image, byQt))
        broken("band pixels that differ from Qt's", sink.image);
    return 0;
}
