#include "decode/tiff_layout.h"

#include "decode/row_bytes.h"

#include <QIODevice>

#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cstdarg>

namespace {

// The device procedures Qt's reader gives libtiff, with the same results:
// the seek returns where the device ended up, a failed seek included.
tmsize_t readDevice(thandle_t handle, tdata_t data, tmsize_t size)
{
    auto *device = static_cast<QIODevice *>(handle);
    return device->isReadable() ? device->read(static_cast<char *>(data), size) : -1;
}

tmsize_t refuseWrite(thandle_t, tdata_t, tmsize_t)
{
    return -1;
}

toff_t seekDevice(thandle_t handle, toff_t offset, int whence)
{
    auto *device = static_cast<QIODevice *>(handle);
    switch (whence) {
    case SEEK_SET:
        device->seek(qint64(offset));
        break;
    case SEEK_CUR:
        device->seek(device->pos() + qint64(offset));
        break;
    case SEEK_END:
        device->seek(device->size() + qint64(offset));
        break;
    }
    return toff_t(device->pos());
}

int keepDeviceOpen(thandle_t)
{
    return 0;
}

toff_t deviceSize(thandle_t handle)
{
    return toff_t(static_cast<QIODevice *>(handle)->size());
}

// No mapping, as for Qt's reader: libtiff then reads every byte through the
// device, in the same pieces.
int declineMapping(thandle_t, tdata_t *, toff_t *)
{
    return 0;
}

void noMapping(thandle_t, tdata_t, toff_t) {}

// The tool prints nothing; libtiff's own handlers would write to stderr.
// Returning 1 stops libtiff from passing the message on to them.
int dropMessage(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

bool looksLikeTiff(QIODevice &device)
{
    char h[4];
    if (device.peek(h, 4) != 4)
        return false;
    if (h[0] == 0x49 && h[1] == 0x49 && (h[2] == 0x2a || h[2] == 0x2b) && h[3] == 0)
        return true;
    return h[0] == 0x4d && h[1] == 0x4d && h[2] == 0 && (h[3] == 0x2a || h[3] == 0x2b);
}

// The EXIF orientation values Qt's reader takes from the tag and the one it
// asks libtiff's RGBA reader for: the tag's own value when it is one of the
// eight, 1 otherwise.
uint16_t requestedOrientation(bool tagged, uint16_t tag)
{
    return tagged && tag >= 1 && tag <= 8 ? tag : 1;
}

// Whether the extra sample libtiff's RGBA reader sees makes Qt's reader
// choose a premultiplied format, and whether the extra sample is declared
// unassociated (which Qt reads raw, straight, at 16 bits).
struct ExtraSamples
{
    bool declared = false;
    bool unassociated = false;
};

ExtraSamples extraSamplesOf(TIFF *tiff)
{
    uint16_t count = 0;
    uint16_t *kinds = nullptr;
    ExtraSamples extra;
    if (!TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) || !count || !kinds)
        return extra;
    extra.declared = kinds[0] != EXTRASAMPLE_UNSPECIFIED;
    extra.unassociated = kinds[0] == EXTRASAMPLE_UNASSALPHA;
    return extra;
}

// Qt's choice of format, from the same tags and defaults.
QImage::Format formatFor(TIFF *tiff, TiffLayout &layout)
{
    uint16_t bits = 1;
    if (!TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits))
        bits = 1;
    uint16_t samples = 1;
    if (!TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples))
        samples = 1;
    uint16_t sampleFormat = SAMPLEFORMAT_VOID;
    if (!TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat))
        sampleFormat = SAMPLEFORMAT_VOID;
    const uint16_t photometric = layout.photometric;
    layout.grayscale = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool rgb = photometric == PHOTOMETRIC_RGB;
    const bool fp = sampleFormat == SAMPLEFORMAT_IEEEFP;

    if (layout.grayscale && bits == 1 && samples == 1)
        return QImage::Format_Mono;
    if (photometric == PHOTOMETRIC_MINISBLACK && bits == 8 && samples == 1)
        return QImage::Format_Grayscale8;
    if (photometric == PHOTOMETRIC_MINISBLACK && bits == 16 && samples == 1 && !fp)
        return QImage::Format_Grayscale16;
    if ((layout.grayscale || photometric == PHOTOMETRIC_PALETTE) && bits == 8 && samples == 1)
        return QImage::Format_Indexed8;
    if (samples < 4) {
        if (bits == 16 && rgb)
            return fp ? QImage::Format_RGBX16FPx4 : QImage::Format_RGBX64;
        if (bits == 32 && fp && rgb)
            return QImage::Format_RGBX32FPx4;
        return QImage::Format_RGB32;
    }
    const ExtraSamples extra = extraSamplesOf(tiff);
    bool premultiplied = extra.declared;
    if (bits == 16 && rgb) {
        premultiplied = premultiplied && !extra.unassociated;
        if (fp)
            return premultiplied ? QImage::Format_RGBA16FPx4_Premultiplied : QImage::Format_RGBA16FPx4;
        return premultiplied ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBA64;
    }
    if (bits == 32 && fp && rgb) {
        premultiplied = premultiplied && !extra.unassociated;
        return premultiplied ? QImage::Format_RGBA32FPx4_Premultiplied : QImage::Format_RGBA32FPx4;
    }
    return premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32;
}

// The header as Qt's reader reads it: the first directory set again, then
// the size, the photometric interpretation (all three required) and the
// orientation.
bool readHeader(TIFF *tiff, TiffLayout &layout)
{
    TIFFSetDirectory(tiff, 0);
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t photometric = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) ||
        !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        return false;
    layout.width = width;
    layout.height = height;
    layout.photometric = photometric;
    uint16_t orientation = 0;
    const bool tagged = TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation) != 0;
    layout.orientation = requestedOrientation(tagged, orientation);
    layout.format = formatFor(tiff, layout);
    return true;
}

// The formats whose reading by Qt this decoder reproduces, by samples or
// through libtiff's RGBA reader; Qt's reader keeps the others (16-bit
// premultiplied, floating point).
bool reproducedHere(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return true;
    default:
        return false;
    }
}

bool readsSamples(QImage::Format format)
{
    return format == QImage::Format_Mono || format == QImage::Format_Indexed8 ||
           format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16 ||
           format == QImage::Format_RGBX64 || format == QImage::Format_RGBA64;
}


// Qt's tables: black and white in the order the photometric interpretation
// gives, a grey ramp, or the top 8 bits of each colour map entry.
bool readColourTable(TIFF *tiff, TiffLayout &layout)
{
    if (layout.format == QImage::Format_Mono) {
        const bool blackIsZero = layout.photometric == PHOTOMETRIC_MINISBLACK;
        layout.colourTable[0] = blackIsZero ? 0xff000000 : 0xffffffff;
        layout.colourTable[1] = blackIsZero ? 0xffffffff : 0xff000000;
        layout.colourCount = 2;
        return true;
    }
    if (layout.format != QImage::Format_Indexed8)
        return true;
    layout.colourCount = 256;
    if (layout.grayscale) {
        for (int i = 0; i < 256; ++i) {
            const int c = layout.photometric == PHOTOMETRIC_MINISBLACK ? i : 255 - i;
            layout.colourTable[i] = qRgb(c, c, c);
        }
        return true;
    }
    uint16_t *red = nullptr;
    uint16_t *green = nullptr;
    uint16_t *blue = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
        return false;
    for (int i = 0; i < 256; ++i)
        layout.colourTable[i] = qRgb(red[i] >> 8, green[i] >> 8, blue[i] >> 8);
    return true;
}

// The extra checks of Qt's tile read, and the band decoder's own limit on a
// row of tiles.
bool judgeTiles(TIFF *tiff, TiffLayout &layout)
{
    const bool mono = layout.format == QImage::Format_Mono;
    TiffTiles &tiles = layout.tiles;
    tiles.bytesPerPixel = quint32(QImage::toPixelFormat(layout.format).bitsPerPixel() / 8);
    if (layout.format == QImage::Format_RGBX64)
        tiles.bytesPerPixel = 6;
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength))
        return false;
    if (!tileWidth || !tileLength || tileWidth % 16 || tileLength % 16)
        return false;
    tiles.width = tileWidth;
    tiles.length = tileLength;
    tiles.byteWidth = mono ? (layout.width + 7) / 8 : layout.width * tiles.bytesPerPixel;
    tiles.byteTileWidth = mono ? tileWidth / 8 : tileWidth * tiles.bytesPerPixel;
    tiles.byteTileSize = TIFFTileSize(tiff);
    if (tiles.byteTileSize > layout.sizeInBytes || tiles.byteTileSize / tileLength < tiles.byteTileWidth)
        return false;
    const int pieceRows = int(std::min(tileLength, layout.height));
    if (tiles.byteTileSize > kMaxTiffPieceBytes || qint64(pieceRows) * layout.bytesPerLine > kMaxTiffPieceBytes)
        return false;
    // Qt reads the first tile into memory fresh from the allocator, which
    // the band decoder matches only by reading that tile twice (see
    // deliverTiles). Old-style JPEG decodes in one pass through the file,
    // and cannot be read twice.
    if (layout.compression == COMPRESSION_OJPEG)
        return false;
    layout.delivery = TiffDelivery::Tiles;
    return true;
}

// libtiff's RGBA reader checks the first strip or tile of each call more
// strictly than the others where they are stored uncompressed (a stated
// byte count of 0, or one short of the strip, passes only after the first).
// Uncompressed tiles and separate planes are read through its own call for
// each piece, each of which is such a first; the rest through its loop run
// here, which reads the very first strip as Qt's single call does.
void judgeRgba(TIFF *tiff, TiffLayout &layout)
{
    uint16_t planarConfig = PLANARCONFIG_CONTIG;
    uint16_t samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planarConfig);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    layout.separatePlanes = planarConfig == PLANARCONFIG_SEPARATE && samples > 1;
    const bool uncompressed = layout.compression == COMPRESSION_NONE;
    layout.delivery = uncompressed && (TIFFIsTiled(tiff) || layout.separatePlanes) ? TiffDelivery::RgbaEachPiece
                                                                                    : TiffDelivery::RgbaLoop;
}

} // namespace

TiffFile::TiffFile(QIODevice &device)
{
    if (!looksLikeTiff(device))
        return;
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options)
        return;
    TIFFOpenOptionsSetErrorHandlerExtR(options, dropMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, dropMessage, nullptr);
    tiff = TIFFClientOpenExt("vantrel", "r", &device, readDevice, refuseWrite, seekDevice, keepDeviceOpen, deviceSize,
                             declineMapping, noMapping, options);
    TIFFOpenOptionsFree(options);
}

TiffFile::~TiffFile()
{
    if (tiff)
        TIFFClose(tiff);
}

bool judgeTiffLayout(TIFF *tiff, TiffLayout &layout)
{
    if (!readHeader(tiff, layout))
        return false;
    if (layout.width == 0 || layout.height == 0 || layout.width > quint32(INT_MAX) ||
        layout.height > quint32(INT_MAX) || !reproducedHere(layout.format))
        return false;
    layout.bytesPerLine = paddedBytesPerLine(int(layout.width), layout.format);
    layout.sizeInBytes = layout.bytesPerLine * qint64(layout.height);
    const bool tiled = TIFFIsTiled(tiff);
    if (tiled && TIFFTileSize64(tiff) > uint64_t(layout.sizeInBytes))
        return false;
    if (!readColourTable(tiff, layout))
        return false;
    layout.compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &layout.compression);
    if (!readsSamples(layout.format)) {
        judgeRgba(tiff, layout);
        return true;
    }
    if (tiled)
        return judgeTiles(tiff, layout);
    // Qt's scan-line read goes into lines as wide as its image's.
    layout.delivery = TiffDelivery::Scanlines;
    return layout.bytesPerLine >= TIFFScanlineSize(tiff);
}
