#include "decode/tiff_bands.h"

#include "decode/band_loop.h"
#include "decode/row_bytes.h"

#include <QIODevice>
#include <QImage>
#include <QImageIOHandler>

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

// Qt's reader holds the whole image and libtiff writes into it; here libtiff
// writes into a band, or into one piece (a row of tiles, a strip's RGBA) that
// the bands are copied from. Which libtiff calls run, in which order and
// with which arguments is kept as in Qt's reader, so that libtiff's state and
// its output are the same: its decoders keep state from one strip to the
// next (old-style JPEG), and its RGBA reader decodes strip by strip whatever
// it is asked for.

namespace {

// What a piece, or a strip or tile libtiff decodes for the RGBA reader, may
// take; larger ones are left to the whole-image decode, whose memory they
// would need anyway.
constexpr qint64 kMaxPieceBytes = qint64(8) << 20;
constexpr qint64 kMaxLibtiffBufferBytes = qint64(16) << 20;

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

class TiffFile
{
public:
    explicit TiffFile(QIODevice &device)
    {
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        if (!options)
            return;
        TIFFOpenOptionsSetErrorHandlerExtR(options, dropMessage, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, dropMessage, nullptr);
        tiff = TIFFClientOpenExt("vantrel", "r", &device, readDevice, refuseWrite, seekDevice, keepDeviceOpen,
                                 deviceSize, declineMapping, noMapping, options);
        TIFFOpenOptionsFree(options);
    }
    ~TiffFile()
    {
        if (tiff)
            TIFFClose(tiff);
    }
    TiffFile(const TiffFile &) = delete;
    TiffFile &operator=(const TiffFile &) = delete;

    TIFF *tiff = nullptr;
};

// The EXIF orientation values Qt's reader takes from the tag and the one it
// asks libtiff's RGBA reader for: the tag's own value when it is one of the
// eight, 1 otherwise.
uint16_t requestedOrientation(bool tagged, uint16_t tag)
{
    return tagged && tag >= 1 && tag <= 8 ? tag : 1;
}

struct TiffHeader
{
    quint32 width = 0;
    quint32 height = 0;
    uint16_t photometric = 0;
    uint16_t orientation = 1; // as asked of the RGBA reader
    bool grayscale = false;
    bool floatingPoint = false;
    QImage::Format format = QImage::Format_Invalid;
};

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
QImage::Format formatFor(TIFF *tiff, TiffHeader &header)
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
    header.floatingPoint = sampleFormat == SAMPLEFORMAT_IEEEFP;
    const uint16_t photometric = header.photometric;
    header.grayscale = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool rgb = photometric == PHOTOMETRIC_RGB;
    const bool fp = header.floatingPoint;

    if (header.grayscale && bits == 1 && samples == 1)
        return QImage::Format_Mono;
    if (photometric == PHOTOMETRIC_MINISBLACK && bits == 8 && samples == 1)
        return QImage::Format_Grayscale8;
    if (photometric == PHOTOMETRIC_MINISBLACK && bits == 16 && samples == 1 && !fp)
        return QImage::Format_Grayscale16;
    if ((header.grayscale || photometric == PHOTOMETRIC_PALETTE) && bits == 8 && samples == 1)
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
bool readHeader(TIFF *tiff, TiffHeader &header)
{
    TIFFSetDirectory(tiff, 0);
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t photometric = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) ||
        !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        return false;
    header.width = width;
    header.height = height;
    header.photometric = photometric;
    uint16_t orientation = 0;
    const bool tagged = TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation) != 0;
    header.orientation = requestedOrientation(tagged, orientation);
    header.format = formatFor(tiff, header);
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

// The image Qt's reader decodes into, as far as its reads depend on it.
struct QtImageGeometry
{
    qint64 bytesPerLine = 0;
    qint64 sizeInBytes = 0;
};

QtImageGeometry geometryOf(const TiffHeader &header)
{
    QtImageGeometry geometry;
    geometry.bytesPerLine = paddedBytesPerLine(int(header.width), header.format);
    geometry.sizeInBytes = geometry.bytesPerLine * qint64(header.height);
    return geometry;
}

struct ColourTable
{
    QRgb entries[256] = {};
    int size = 0;
};

// Qt's tables: black and white in the order the photometric interpretation
// gives, a grey ramp, or the top 8 bits of each colour map entry.
bool readColourTable(TIFF *tiff, const TiffHeader &header, ColourTable &table)
{
    if (header.format == QImage::Format_Mono) {
        const bool blackIsZero = header.photometric == PHOTOMETRIC_MINISBLACK;
        table.entries[0] = blackIsZero ? 0xff000000 : 0xffffffff;
        table.entries[1] = blackIsZero ? 0xffffffff : 0xff000000;
        table.size = 2;
        return true;
    }
    if (header.format != QImage::Format_Indexed8)
        return true;
    table.size = 256;
    if (header.grayscale) {
        for (int i = 0; i < 256; ++i) {
            const int c = header.photometric == PHOTOMETRIC_MINISBLACK ? i : 255 - i;
            table.entries[i] = qRgb(c, c, c);
        }
        return true;
    }
    uint16_t *red = nullptr;
    uint16_t *green = nullptr;
    uint16_t *blue = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
        return false;
    for (int i = 0; i < 256; ++i)
        table.entries[i] = qRgb(red[i] >> 8, green[i] >> 8, blue[i] >> 8);
    return true;
}

// Qt reads three 16-bit samples a pixel into RGBX64's four and then spreads
// them out, from the right, with an opaque fourth.
void spreadRgb48(uchar *line, quint32 width)
{
    auto *words = reinterpret_cast<quint16 *>(line);
    for (qint64 x = qint64(width) - 1; x >= 0; --x) {
        words[4 * x + 3] = 0xffff;
        words[4 * x + 2] = words[3 * x + 2];
        words[4 * x + 1] = words[3 * x + 1];
        words[4 * x + 0] = words[3 * x + 0];
    }
}

// libtiff's RGBA reader gives ABGR words; Qt swaps red and blue.
void abgrToArgb(quint32 *pixels, quint32 width)
{
    for (quint32 x = 0; x < width; ++x) {
        const quint32 p = pixels[x];
        pixels[x] = (p & 0xff00ff00) | ((p & 0x00ff0000) >> 16) | ((p & 0x000000ff) << 16);
    }
}

// A zeroed buffer that is not allowed to throw.
bool allocate(std::vector<uchar> &buffer, qint64 bytes)
{
    try {
        buffer.assign(size_t(bytes), 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// Hands the rows out a piece at a time: load(firstRow, rows) decodes the
// piece's rows into piece (bytesPerLine apart, as in Qt's image), and the
// bands are copied from it.
template <typename LoadPiece>
bool deliverPieces(BandSink &sink, const BandLayout &layout, const std::vector<uchar> &piece, qint64 bytesPerLine,
                   int pieceRows, LoadPiece &&load)
{
    const int height = layout.storedSize.height();
    const size_t rowBytes = size_t(rowBytesOf(layout));
    int loaded = -1;
    return deliverBands(sink, layout, [&](const BandBuffer &band) {
        for (int i = 0; i < band.rows; ++i) {
            const int y = band.firstRow + i;
            const int first = y - y % pieceRows;
            if (first != loaded) {
                if (!load(first, std::min(pieceRows, height - first)))
                    return false;
                loaded = first;
            }
            std::memcpy(band.line(i), piece.data() + qint64(y - first) * bytesPerLine, rowBytes);
        }
        return true;
    });
}

// Qt's scan-line read: each row into a zeroed line as wide as Qt's.
bool deliverScanlines(TIFF *tiff, const TiffHeader &header, const QtImageGeometry &geometry, BandSink &sink,
                      const BandLayout &layout)
{
    if (geometry.bytesPerLine < TIFFScanlineSize(tiff))
        return false;
    const bool spread = header.format == QImage::Format_RGBX64;
    return deliverBands(sink, layout, [&](const BandBuffer &band) {
        if (band.bytesPerLine < geometry.bytesPerLine)
            return false;
        for (int i = 0; i < band.rows; ++i) {
            uchar *line = band.line(i);
            std::memset(line, 0, size_t(geometry.bytesPerLine));
            if (TIFFReadScanline(tiff, line, uint32_t(band.firstRow + i), 0) < 0)
                return false;
            if (spread)
                spreadRgb48(line, header.width);
        }
        return true;
    });
}

// Qt's tile read, with its checks and its arithmetic (in 32 bits, as Qt
// does it): each tile of a row of tiles read in turn and those of its
// rows and bytes that fall inside the image copied, tileWidth bytes-per-pixel apart.
bool deliverTiles(TIFF *tiff, const TiffHeader &header, const QtImageGeometry &geometry, BandSink &sink,
                  const BandLayout &layout)
{
    const bool mono = header.format == QImage::Format_Mono;
    quint32 bytesPerPixel = quint32(QImage::toPixelFormat(header.format).bitsPerPixel() / 8);
    if (header.format == QImage::Format_RGBX64)
        bytesPerPixel = 6;
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength))
        return false;
    if (!tileWidth || !tileLength || tileWidth % 16 || tileLength % 16)
        return false;
    const quint32 width = header.width;
    const quint32 height = header.height;
    const quint32 byteWidth = mono ? (width + 7) / 8 : width * bytesPerPixel;
    const quint32 byteTileWidth = mono ? tileWidth / 8 : tileWidth * bytesPerPixel;
    const tmsize_t byteTileSize = TIFFTileSize(tiff);
    if (byteTileSize > geometry.sizeInBytes || byteTileSize / tileLength < byteTileWidth)
        return false;

    const int pieceRows = int(std::min(tileLength, height));
    if (byteTileSize > kMaxPieceBytes || qint64(pieceRows) * geometry.bytesPerLine > kMaxPieceBytes)
        return false;
    std::vector<uchar> tile;
    std::vector<uchar> piece;
    if (!allocate(tile, byteTileSize) || !allocate(piece, qint64(pieceRows) * geometry.bytesPerLine))
        return false;
    const bool spread = header.format == QImage::Format_RGBX64;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    // Qt reads the first tile into memory fresh from the allocator, and
    // each later one over the one before. A decoder that stops short and
    // still reports success (libdeflate out of room, a fax code ending
    // early) leaves the rest of the buffer as it was: for the later tiles that
    // is the same tile here, for the first it is whatever the allocator
    // left. So the first tile is read twice, over zeros and over ones, and
    // an image whose first tile does not fill both alike is left to Qt's
    // reader. Old-style JPEG decodes in one pass through the file, and is
    // not read twice.
    if (compression == COMPRESSION_OJPEG)
        return false;
    bool firstTile = true;
    return deliverPieces(sink, layout, piece, geometry.bytesPerLine, pieceRows, [&](int firstRow, int rows) {
        std::fill(piece.begin(), piece.end(), uchar(0));
        const quint32 y = quint32(firstRow);
        for (quint32 x = 0; x < width; x += tileWidth) {
            if (firstTile) {
                std::fill(tile.begin(), tile.end(), uchar(0xff));
                if (TIFFReadTile(tiff, tile.data(), x, y, 0, 0) < 0)
                    return false;
                const std::vector<uchar> overOnes = tile;
                std::fill(tile.begin(), tile.end(), uchar(0));
                if (TIFFReadTile(tiff, tile.data(), x, y, 0, 0) < 0 || tile != overOnes)
                    return false;
                firstTile = false;
            } else if (TIFFReadTile(tiff, tile.data(), x, y, 0, 0) < 0) {
                return false;
            }
            const quint32 byteOffset = mono ? x / 8 : x * bytesPerPixel;
            const quint32 widthToCopy = std::min(byteTileWidth, byteWidth - byteOffset);
            // Where Qt's 32-bit arithmetic wraps, its copy would leave the
            // image; nothing is decoded then.
            if (qint64(byteOffset) + widthToCopy > geometry.bytesPerLine)
                return false;
            for (int i = 0; i < rows; ++i)
                std::memcpy(piece.data() + qint64(i) * geometry.bytesPerLine + byteOffset,
                            tile.data() + qint64(i) * byteTileWidth, widthToCopy);
        }
        if (spread) {
            for (int i = 0; i < rows; ++i)
                spreadRgb48(piece.data() + qint64(i) * geometry.bytesPerLine, width);
        }
        return true;
    });
}

class RgbaReader
{
public:
    explicit RgbaReader(TIFF *tiff)
    {
        char message[1024] = "";
        begun = TIFFRGBAImageOK(tiff, message) && TIFFRGBAImageBegin(&image, tiff, 1, message);
    }
    ~RgbaReader()
    {
        if (begun)
            TIFFRGBAImageEnd(&image);
    }
    RgbaReader(const RgbaReader &) = delete;
    RgbaReader &operator=(const RgbaReader &) = delete;

    bool begun = false;
    TIFFRGBAImage image{};
};

// What libtiff's RGBA reader allocates for one call: a strip or tile, or for
// separate planes one of each plane.
qint64 rgbaReaderBufferBytes(TIFF *tiff, const TIFFRGBAImage &image)
{
    const qint64 unit = qint64(TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff));
    return image.isContig ? unit : unit * 4;
}

// libtiff's RGBA reader, in the one call Qt makes, reads every strip (or
// tile) into one buffer, zeroed when it is allocated for the first. A
// decoder that stops short and still reports success (libdeflate out of
// room, a fax code ending early) leaves the rest of that buffer as the
// strip before wrote it, and the pixels show it. So does a read that asks
// for less than the put routine takes: subsampled YCbCr strips are read as
// rows times TIFFScanlineSize, which rounds each block row's bytes down to
// a whole number per row (4 x 4 blocks of 18 bytes, an odd number of them
// across), and a short last strip asks for fewer rows than the strips
// before it. So its loop is run here as it runs there, strip by strip or
// row of tiles by row of tiles into a buffer that lives as long: the same
// reads of the same sizes, and libtiff's own conversion of each (the
// reader's put routine), with the same arguments, into the piece's rows.
// The very first read goes another way inside libtiff, stricter with
// uncompressed data (see deliverRgba).
class RgbaLoop
{
public:
    RgbaLoop(TIFF *tiff, TIFFRGBAImage &image, quint32 width) : tiff(tiff), image(image), width(width) {}

    bool prepare(qint64 bufferBytes) { return bufferBytes > 0 && allocate(buffer, bufferBytes); }

    // gtStripContig's read of one strip, rows from firstRow, rounded up to
    // whole blocks of YCbCr's vertical subsampling.
    bool readStrip(uint32_t firstRow, uint32_t rows, uint32_t rowsPerStrip, uint16_t verticalSampling,
                   tmsize_t scanline)
    {
        uint32_t rowsRead = rows;
        if (rowsRead % verticalSampling != 0)
            rowsRead += verticalSampling - rowsRead % verticalSampling;
        const uint32_t temp = firstRow % rowsPerStrip + rowsRead;
        if (scanline > 0 && temp > size_t(TIFF_TMSIZE_T_MAX / scanline))
            return false;
        return TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, firstRow, 0), buffer.data(),
                                    tmsize_t(temp) * scanline) != tmsize_t(-1);
    }

    // gtStripContig's pass over one strip: the read, then the put.
    bool putStrip(uint32_t *raster, uint32_t firstRow, uint32_t rows, uint32_t rowsPerStrip, uint16_t verticalSampling,
                  tmsize_t scanline)
    {
        if (!readStrip(firstRow, rows, rowsPerStrip, verticalSampling, scanline))
            return false;
        const tmsize_t pos = tmsize_t(firstRow % rowsPerStrip) * scanline;
        image.put.contig(&image, raster, 0, firstRow, width, rows, 0, 0, buffer.data() + pos);
        return true;
    }

    // The walk of gtTileContig and gtTileSeparate over one row of tiles:
    // each tile read with read(col), then put with its share of the row,
    // the last one cut at the image's right edge.
    template <typename ReadTile, typename PutTile>
    bool walkTileRow(uint32_t firstRow, uint32_t tileWidth, uint32_t tileLength, ReadTile read, PutTile put)
    {
        const int32_t toskew = -int32_t(tileWidth - width);
        for (uint32_t tocol = 0, col = 0; tocol < width;) {
            if (!read(col))
                return false;
            // Every tile's data starts at its left edge: the columns cut
            // off the last one lie past its right.
            const tmsize_t pos = tmsize_t(firstRow % tileLength) * TIFFTileRowSize(tiff);
            int32_t fromskew = 0;
            uint32_t thisWidth = tileWidth;
            int32_t thisToskew = toskew;
            if (tocol + thisWidth > width) {
                fromskew = int32_t(tileWidth - (width - tocol));
                thisWidth = tileWidth - uint32_t(fromskew);
                thisToskew = toskew + fromskew;
            }
            put(tocol, thisWidth, fromskew, thisToskew, pos);
            tocol += thisWidth;
            col += thisWidth;
        }
        return true;
    }

    // gtTileContig's pass over one row of tiles.
    bool putTileRow(uint32_t *raster, uint32_t firstRow, uint32_t rows, uint32_t tileWidth, uint32_t tileLength)
    {
        return walkTileRow(
            firstRow, tileWidth, tileLength,
            [&](uint32_t col) { return TIFFReadTile(tiff, buffer.data(), col, firstRow, 0, 0) != tmsize_t(-1); },
            [&](uint32_t tocol, uint32_t thisWidth, int32_t fromskew, int32_t thisToskew, tmsize_t pos) {
                image.put.contig(&image, raster + tocol, tocol, firstRow, thisWidth, rows, fromskew, thisToskew,
                                 buffer.data() + pos);
            });
    }

    // For separate planes: a share of the buffer for each plane read, as in
    // gtStripSeparate and gtTileSeparate (one grey or palette plane stands
    // for all three colours).
    bool prepareSeparate(tmsize_t planeBytes)
    {
        const int parts = image.alpha ? 4 : 3;
        if (planeBytes <= 0 || planeBytes > TIFF_TMSIZE_T_MAX / parts || !prepare(qint64(planeBytes) * parts))
            return false;
        colourChannels = image.photometric == PHOTOMETRIC_MINISWHITE || image.photometric == PHOTOMETRIC_MINISBLACK ||
                                 image.photometric == PHOTOMETRIC_PALETTE
                             ? 1
                             : 3;
        planes[0] = buffer.data();
        planes[1] = colourChannels == 1 ? planes[0] : planes[0] + planeBytes;
        planes[2] = colourChannels == 1 ? planes[0] : planes[1] + planeBytes;
        planes[3] = image.alpha ? (colourChannels == 1 ? planes[0] + 3 * planeBytes : planes[2] + planeBytes) : nullptr;
        return true;
    }

    // Reads each plane's data with read(plane, into), as gtStripSeparate and
    // gtTileSeparate do: the colour planes, then alpha.
    template <typename ReadPlane>
    bool readPlanes(ReadPlane read) const
    {
        return read(0, planes[0]) && (colourChannels == 1 || (read(1, planes[1]) && read(2, planes[2]))) &&
               (!image.alpha || read(colourChannels, planes[3]));
    }

    void putSeparate(uint32_t *raster, uint32_t tocol, uint32_t firstRow, uint32_t thisWidth, uint32_t rows,
                     int32_t fromskew, int32_t toskew, tmsize_t pos)
    {
        image.put.separate(&image, raster + tocol, tocol, firstRow, thisWidth, rows, fromskew, toskew,
                           planes[0] + pos, planes[1] + pos, planes[2] + pos,
                           image.alpha ? planes[3] + pos : nullptr);
    }

    // gtStripSeparate's pass over one strip.
    bool putSeparateStrip(uint32_t *raster, uint32_t firstRow, uint32_t rows, uint32_t rowsPerStrip,
                          tmsize_t scanline)
    {
        const uint32_t temp = firstRow % rowsPerStrip + rows;
        if (scanline > 0 && temp > size_t(TIFF_TMSIZE_T_MAX / scanline))
            return false;
        const tmsize_t size = tmsize_t(temp) * scanline;
        const bool read = readPlanes([&](int plane, uchar *into) {
            return TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, firstRow, uint16_t(plane)), into, size) !=
                   tmsize_t(-1);
        });
        if (!read)
            return false;
        putSeparate(raster, 0, firstRow, width, rows, 0, 0, tmsize_t(firstRow % rowsPerStrip) * scanline);
        return true;
    }

    // gtTileSeparate's pass over one row of tiles.
    bool putSeparateTileRow(uint32_t *raster, uint32_t firstRow, uint32_t rows, uint32_t tileWidth,
                            uint32_t tileLength)
    {
        return walkTileRow(
            firstRow, tileWidth, tileLength,
            [&](uint32_t col) {
                return readPlanes([&](int plane, uchar *into) {
                    return TIFFReadTile(tiff, into, col, firstRow, 0, uint16_t(plane)) != tmsize_t(-1);
                });
            },
            [&](uint32_t tocol, uint32_t thisWidth, int32_t fromskew, int32_t thisToskew, tmsize_t pos) {
                putSeparate(raster, tocol, firstRow, thisWidth, rows, fromskew, thisToskew, pos);
            });
    }

private:
    TIFF *tiff;
    TIFFRGBAImage &image;
    quint32 width;
    std::vector<uchar> buffer;
    int colourChannels = 3;
    uchar *planes[4] = {};
};

// Qt's read through libtiff's RGBA reader, a strip or row of tiles at a
// time. The orientation asked for is the file's own, so nothing is flipped.
// libtiff reads the first strip or tile of a call in a way of its own,
// which checks uncompressed data more strictly than its later reads (a
// byte count of 0, or one short of the strip, fails there). Contiguous
// strips therefore start with the reader's own call for the first strip,
// as Qt's call starts, and go on through the loop with the buffer kept,
// which the first strip is read into once more to hold what libtiff's
// buffer holds after it. Uncompressed tiles and separate planes go through
// the reader's own call for each piece: each of their reads covers all
// that its put takes, so a fresh buffer gives the same pixels, but each
// call's first read is the stricter one, and a file Qt reads in one call
// may then fail here, and is left to Qt's reader.
bool deliverRgba(TIFF *tiff, const TiffHeader &header, const QtImageGeometry &geometry, BandSink &sink,
                 const BandLayout &layout)
{
    RgbaReader reader(tiff);
    if (!reader.begun || !reader.image.get || !reader.image.put.any)
        return false;
    TIFFRGBAImage &image = reader.image;
    image.req_orientation = header.orientation;
    if (image.orientation != image.req_orientation || image.width != header.width || image.height != header.height)
        return false;

    const bool tiled = TIFFIsTiled(tiff);
    uint32_t unitRows = 0;
    uint32_t tileWidth = 0;
    if (tiled) {
        if (!TIFFGetField(tiff, TIFFTAG_TILELENGTH, &unitRows) || !TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth))
            return false;
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &unitRows);
    }
    if (unitRows == 0)
        return false;
    const int pieceRows = int(std::min(unitRows, header.height));
    const qint64 pieceBytes = qint64(pieceRows) * geometry.bytesPerLine;
    if (pieceBytes > kMaxPieceBytes || rgbaReaderBufferBytes(tiff, image) > kMaxLibtiffBufferBytes)
        return false;
    std::vector<uchar> piece;
    if (!allocate(piece, pieceBytes))
        return false;
    const auto swapPiece = [&](uint32_t *raster, int rows) {
        for (int i = 0; i < rows; ++i)
            abgrToArgb(raster + qint64(i) * header.width, header.width);
    };

    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    const bool uncompressed = compression == COMPRESSION_NONE;
    if (uncompressed && (tiled || !image.isContig)) {
        return deliverPieces(sink, layout, piece, geometry.bytesPerLine, pieceRows, [&](int firstRow, int rows) {
            auto *raster = reinterpret_cast<uint32_t *>(piece.data());
            image.row_offset = firstRow;
            image.col_offset = 0;
            if (!TIFFRGBAImageGet(&image, raster, header.width, uint32_t(rows)))
                return false;
            swapPiece(raster, rows);
            return true;
        });
    }

    RgbaLoop loop(tiff, image, header.width);
    if (!image.isContig) {
        const tmsize_t scanline = TIFFScanlineSize(tiff);
        if (tiled) {
            if (tileWidth == 0 || tileWidth > quint32(INT_MAX) + header.width ||
                !loop.prepareSeparate(TIFFTileSize(tiff)))
                return false;
        } else if (!loop.prepareSeparate(TIFFStripSize(tiff))) {
            return false;
        }
        return deliverPieces(sink, layout, piece, geometry.bytesPerLine, pieceRows, [&](int firstRow, int rows) {
            auto *raster = reinterpret_cast<uint32_t *>(piece.data());
            const bool put =
                tiled ? loop.putSeparateTileRow(raster, uint32_t(firstRow), uint32_t(rows), tileWidth, unitRows)
                      : loop.putSeparateStrip(raster, uint32_t(firstRow), uint32_t(rows), unitRows, scanline);
            if (!put)
                return false;
            swapPiece(raster, rows);
            return true;
        });
    }
    if (tiled) {
        const tmsize_t tileBytes = TIFFTileSize(tiff);
        if (tileWidth == 0 || tileWidth > quint32(INT_MAX) + header.width || !loop.prepare(tileBytes))
            return false;
        return deliverPieces(sink, layout, piece, geometry.bytesPerLine, pieceRows, [&](int firstRow, int rows) {
            auto *raster = reinterpret_cast<uint32_t *>(piece.data());
            if (!loop.putTileRow(raster, uint32_t(firstRow), uint32_t(rows), tileWidth, unitRows))
                return false;
            swapPiece(raster, rows);
            return true;
        });
    }
    uint16_t horizontalSampling = 0;
    uint16_t verticalSampling = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &horizontalSampling, &verticalSampling);
    const tmsize_t scanline = TIFFScanlineSize(tiff);
    if (verticalSampling == 0 || !loop.prepare(TIFFStripSize(tiff)))
        return false;
    return deliverPieces(sink, layout, piece, geometry.bytesPerLine, pieceRows, [&](int firstRow, int rows) {
        auto *raster = reinterpret_cast<uint32_t *>(piece.data());
        if (uncompressed && firstRow == 0) {
            image.row_offset = 0;
            image.col_offset = 0;
            if (!TIFFRGBAImageGet(&image, raster, header.width, uint32_t(rows)) ||
                !loop.readStrip(0, uint32_t(rows), unitRows, verticalSampling, scanline))
                return false;
        } else if (!loop.putStrip(raster, uint32_t(firstRow), uint32_t(rows), unitRows, verticalSampling, scanline)) {
            return false;
        }
        swapPiece(raster, rows);
        return true;
    });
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

} // namespace

bool decodeTiffBands(QIODevice &device, BandSink &sink)
{
    if (!looksLikeTiff(device))
        return false;
    TiffFile file(device);
    TIFF *const tiff = file.tiff;
    TiffHeader header;
    if (!tiff || !readHeader(tiff, header))
        return false;
    if (header.width == 0 || header.height == 0 || header.width > quint32(INT_MAX) ||
        header.height > quint32(INT_MAX) || !reproducedHere(header.format))
        return false;
    const QtImageGeometry geometry = geometryOf(header);
    if (TIFFIsTiled(tiff) && TIFFTileSize64(tiff) > uint64_t(geometry.sizeInBytes))
        return false;
    ColourTable table;
    if (!readColourTable(tiff, header, table))
        return false;

    BandLayout layout;
    layout.storedSize = QSize(int(header.width), int(header.height));
    layout.format = header.format;
    layout.colorTable = table.size ? table.entries : nullptr;
    layout.colorCount = table.size;
    if (!readsSamples(header.format))
        return deliverRgba(tiff, header, geometry, sink, layout);
    if (TIFFIsTiled(tiff))
        return deliverTiles(tiff, header, geometry, sink, layout);
    return deliverScanlines(tiff, header, geometry, sink, layout);
}
