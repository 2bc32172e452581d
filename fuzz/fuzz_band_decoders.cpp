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
// several partitions; and a TIFF in a format the measurer does not take in
// bands, too large for a band's memory, stored uncompressed in tiles or
// separate planes where libtiff's RGBA reader is stricter with calls by the
// strip or row of tiles, or with a first tile whose pixels Qt takes from
// fresh memory, all of which the tool leaves to Qt's reader), or giving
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
#include "tests/support/assembling_band_sink.h"

#include <QBuffer>
#include <QImageReader>

#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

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

// The formats the TIFF band decoder hands on, in an image small enough that
// no strip, tile or row of tiles it reads could outgrow a band's memory.
bool tiffTakenInBands(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return image.sizeInBytes() <= (qsizetype(256) << 10);
    default:
        return false;
    }
}

// The TIFF's first directory, opened as Qt's reader opens it.
struct OpenedTiff
{
    QBuffer device;
    TIFF *tiff = nullptr;

    explicit OpenedTiff(const QByteArray &bytes)
    {
        device.setData(bytes);
        device.open(QIODevice::ReadOnly);
        tiff = TIFFClientOpen(
            "fuzz", "r", &device,
            [](thandle_t h, tdata_t data, tmsize_t size) -> tmsize_t {
                return static_cast<QIODevice *>(h)->read(static_cast<char *>(data), size);
            },
            [](thandle_t, tdata_t, tmsize_t) -> tmsize_t { return -1; },
            [](thandle_t h, toff_t offset, int whence) -> toff_t {
                auto *d = static_cast<QIODevice *>(h);
                d->seek(whence == SEEK_SET ? qint64(offset)
                                           : (whence == SEEK_CUR ? d->pos() : d->size()) + qint64(offset));
                return toff_t(d->pos());
            },
            [](thandle_t) { return 0; }, [](thandle_t h) { return toff_t(static_cast<QIODevice *>(h)->size()); },
            [](thandle_t, tdata_t *, toff_t *) { return 0; }, [](thandle_t, tdata_t, toff_t) {});
        if (tiff)
            TIFFSetDirectory(tiff, 0);
    }
    ~OpenedTiff()
    {
        if (tiff)
            TIFFClose(tiff);
    }
};

// libtiff's RGBA reader checks the first strip or tile of each call more
// strictly than the others when they are stored uncompressed (a stated byte
// count of 0, or one short of the strip, passes only after the first), and
// the band decoder makes a call for each row of tiles, and for each strip of
// separate planes: it may decline such a file that Qt's single call reads.
// Contiguous strips it reads in one pass, as Qt's call does.
bool uncompressedInPieces(const QByteArray &bytes)
{
    OpenedTiff opened(bytes);
    uint16_t compression = COMPRESSION_NONE;
    uint16_t planarConfig = PLANARCONFIG_CONTIG;
    return opened.tiff && TIFFGetFieldDefaulted(opened.tiff, TIFFTAG_COMPRESSION, &compression) &&
           compression == COMPRESSION_NONE &&
           (TIFFIsTiled(opened.tiff) ||
            (TIFFGetFieldDefaulted(opened.tiff, TIFFTAG_PLANARCONFIG, &planarConfig) &&
             planarConfig == PLANARCONFIG_SEPARATE));
}

// Qt reads the first tile of a sample-by-sample format into memory fresh
// from the allocator; where the tile's decode leaves some of it unwritten,
// Qt's pixels are whatever the allocator held, and the band decoder
// declines the file (as it does any old-style JPEG in tiles).
bool firstTileUndefined(const QByteArray &bytes)
{
    OpenedTiff opened(bytes);
    if (!opened.tiff || !TIFFIsTiled(opened.tiff))
        return false;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(opened.tiff, TIFFTAG_COMPRESSION, &compression);
    const tmsize_t size = TIFFTileSize(opened.tiff);
    if (compression == COMPRESSION_OJPEG || size <= 0 || size > (tmsize_t(64) << 20))
        return true;
    std::vector<uchar> overOnes(size_t(size), 0xff);
    std::vector<uchar> overZeros(size_t(size), 0);
    return TIFFReadTile(opened.tiff, overOnes.data(), 0, 0, 0, 0) >= 0 &&
           TIFFReadTile(opened.tiff, overZeros.data(), 0, 0, 0, 0) >= 0 && overOnes != overZeros;
}

bool declineAllowed(const QByteArray &bytes, const QImage &byQt)
{
    if (g_decoder == "png")
        return interlacedPng(bytes);
    if (g_decoder == "webp")
        return true;
    if (g_decoder == "tiff") {
        const bool rgbaReader = byQt.format() == QImage::Format_RGB32 || byQt.format() == QImage::Format_ARGB32 ||
                                byQt.format() == QImage::Format_ARGB32_Premultiplied;
        return !tiffTakenInBands(byQt) || (rgbaReader && uncompressedInPieces(bytes)) ||
               (!rgbaReader && firstTileUndefined(bytes));
    }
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
    const QString suffix = fuzz_support::suffixFromEnvironment().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        g_decoder = "jpeg";
    else if (suffix == QLatin1String("webp"))
        g_decoder = "webp";
    else if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        g_decoder = "tiff";
    else if (suffix != QLatin1String("png")) {
        std::fprintf(stderr, "vantrel-fuzz-bands: decodes png, jpg, jpeg, webp, tif or tiff only\n");
        std::exit(1);
    }
    // Qt's reader leaves libtiff's own handlers in place, which would print
    // every message about a malformed file into libFuzzer's log.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    if (g_decoder == "png" && !png_crc_repair::crcRepairWorks()) {
        std::fprintf(stderr, "vantrel-fuzz-bands: the PNG CRC repair does not restore a valid file\n");
        std::exit(1);
    }
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed)
{
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (g_decoder != "png" || seed % 16 == 0)
        return size;
    return png_crc_repair::repairPngChunkCrcs(data, size);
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
