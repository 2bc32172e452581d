#include "decode/tiff_bands.h"

#include "decode/band_loop.h"
#include "decode/row_bytes.h"
#include "decode/tiff_layout.h"

#include <QIODevice>
#include <QImage>

#include <tiffio.h>

#include <algorithm>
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

// What a strip or tile libtiff decodes for the RGBA reader may take; larger
// ones are left to the whole-image decode, whose memory they would need
// anyway.
constexpr qint64 kMaxLibtiffBufferBytes = qint64(16) << 20;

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
bool deliverScanlines(TIFF *tiff, const TiffLayout &tiffLayout, BandSink &sink, const BandLayout &layout)
{
    const bool spread = tiffLayout.format == QImage::Format_RGBX64;
    return deliverBands(sink, layout, [&](const BandBuffer &band) {
        if (band.bytesPerLine < tiffLayout.bytesPerLine)
            return false;
        for (int i = 0; i < band.rows; ++i) {
            uchar *line = band.line(i);
            std::memset(line, 0, size_t(tiffLayout.bytesPerLine));
            if (TIFFReadScanline(tiff, line, uint32_t(band.firstRow + i), 0) < 0)
                return false;
            if (spread)
                spreadRgb48(line, tiffLayout.width);
        }
        return true;
    });
}

// Qt's tile read, with its arithmetic (in 32 bits, as Qt does it; its
// checks are judgeTiffLayout's): each tile of a row of tiles read in turn
// and those of its rows and bytes that fall inside the image copied,
// tileWidth bytes-per-pixel apart.
bool deliverTiles(TIFF *tiff, const TiffLayout &tiffLayout, BandSink &sink, const BandLayout &layout)
{
    const TiffTiles &tiles = tiffLayout.tiles;
    const bool mono = tiffLayout.format == QImage::Format_Mono;
    const quint32 width = tiffLayout.width;
    const quint32 tileWidth = tiles.width;
    const quint32 bytesPerPixel = tiles.bytesPerPixel;
    const quint32 byteWidth = tiles.byteWidth;
    const quint32 byteTileWidth = tiles.byteTileWidth;
    const qint64 bytesPerLine = tiffLayout.bytesPerLine;
    const int pieceRows = int(std::min(tiles.length, tiffLayout.height));
    std::vector<uchar> tile;
    std::vector<uchar> piece;
    if (!allocate(tile, tiles.byteTileSize) || !allocate(piece, qint64(pieceRows) * bytesPerLine))
        return false;
    const bool spread = tiffLayout.format == QImage::Format_RGBX64;
    // Qt reads the first tile into memory fresh from the allocator, and
    // each later one over the one before. A decoder that stops short and
    // still reports success (libdeflate out of room, a fax code ending
    // early) leaves the rest of the buffer as it was: for the later tiles that
    // is the same tile here, for the first it is whatever the allocator
    // left. So the first tile is read twice, over zeros and over ones, and
    // an image whose first tile does not fill both alike is left to Qt's
    // reader.
    bool firstTile = true;
    return deliverPieces(sink, layout, piece, bytesPerLine, pieceRows, [&](int firstRow, int rows) {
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
            if (qint64(byteOffset) + widthToCopy > bytesPerLine)
                return false;
            for (int i = 0; i < rows; ++i)
                std::memcpy(piece.data() + qint64(i) * bytesPerLine + byteOffset,
                            tile.data() + qint64(i) * byteTileWidth, widthToCopy);
        }
        if (spread) {
            for (int i = 0; i < rows; ++i)
                spreadRgb48(piece.data() + qint64(i) * bytesPerLine, width);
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
bool deliverRgba(TIFF *tiff, const TiffLayout &tiffLayout, BandSink &sink, const BandLayout &layout)
{
    RgbaReader reader(tiff);
    if (!reader.begun || !reader.image.get || !reader.image.put.any)
        return false;
    TIFFRGBAImage &image = reader.image;
    image.req_orientation = tiffLayout.orientation;
    if (image.orientation != image.req_orientation || image.width != tiffLayout.width || image.height != tiffLayout.height)
        return false;
    // The reader counts the planes from the same tags as the judgement of
    // the layout did.
    if (image.isContig == tiffLayout.separatePlanes)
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
    const int pieceRows = int(std::min(unitRows, tiffLayout.height));
    const qint64 pieceBytes = qint64(pieceRows) * tiffLayout.bytesPerLine;
    if (pieceBytes > kMaxTiffPieceBytes || rgbaReaderBufferBytes(tiff, image) > kMaxLibtiffBufferBytes)
        return false;
    std::vector<uchar> piece;
    if (!allocate(piece, pieceBytes))
        return false;
    const auto swapPiece = [&](uint32_t *raster, int rows) {
        for (int i = 0; i < rows; ++i)
            abgrToArgb(raster + qint64(i) * tiffLayout.width, tiffLayout.width);
    };

    if (tiffLayout.delivery == TiffDelivery::RgbaEachPiece) {
        return deliverPieces(sink, layout, piece, tiffLayout.bytesPerLine, pieceRows, [&](int firstRow, int rows) {
            auto *raster = reinterpret_cast<uint32_t *>(piece.data());
            image.row_offset = firstRow;
            image.col_offset = 0;
            if (!TIFFRGBAImageGet(&image, raster, tiffLayout.width, uint32_t(rows)))
                return false;
            swapPiece(raster, rows);
            return true;
        });
    }

    RgbaLoop loop(tiff, image, tiffLayout.width);
    if (tiffLayout.separatePlanes) {
        const tmsize_t scanline = TIFFScanlineSize(tiff);
        if (tiled) {
            if (tileWidth == 0 || tileWidth > quint32(INT_MAX) + tiffLayout.width ||
                !loop.prepareSeparate(TIFFTileSize(tiff)))
                return false;
        } else if (!loop.prepareSeparate(TIFFStripSize(tiff))) {
            return false;
        }
        return deliverPieces(sink, layout, piece, tiffLayout.bytesPerLine, pieceRows, [&](int firstRow, int rows) {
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
        if (tileWidth == 0 || tileWidth > quint32(INT_MAX) + tiffLayout.width || !loop.prepare(tileBytes))
            return false;
        return deliverPieces(sink, layout, piece, tiffLayout.bytesPerLine, pieceRows, [&](int firstRow, int rows) {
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
    return deliverPieces(sink, layout, piece, tiffLayout.bytesPerLine, pieceRows, [&](int firstRow, int rows) {
        auto *raster = reinterpret_cast<uint32_t *>(piece.data());
        if (tiffLayout.compression == COMPRESSION_NONE && firstRow == 0) {
            image.row_offset = 0;
            image.col_offset = 0;
            if (!TIFFRGBAImageGet(&image, raster, tiffLayout.width, uint32_t(rows)) ||
                !loop.readStrip(0, uint32_t(rows), unitRows, verticalSampling, scanline))
                return false;
        } else if (!loop.putStrip(raster, uint32_t(firstRow), uint32_t(rows), unitRows, verticalSampling, scanline)) {
            return false;
        }
        swapPiece(raster, rows);
        return true;
    });
}

} // namespace

bool decodeTiffBands(QIODevice &device, BandSink &sink)
{
    TiffFile file(device);
    TiffLayout tiffLayout;
    if (!file.tiff || !judgeTiffLayout(file.tiff, tiffLayout))
        return false;
    BandLayout layout;
    layout.storedSize = QSize(int(tiffLayout.width), int(tiffLayout.height));
    layout.format = tiffLayout.format;
    layout.colorTable = tiffLayout.colourCount ? tiffLayout.colourTable : nullptr;
    layout.colorCount = tiffLayout.colourCount;
    switch (tiffLayout.delivery) {
    case TiffDelivery::Scanlines:
        return deliverScanlines(file.tiff, tiffLayout, sink, layout);
    case TiffDelivery::Tiles:
        return deliverTiles(file.tiff, tiffLayout, sink, layout);
    case TiffDelivery::RgbaLoop:
    case TiffDelivery::RgbaEachPiece:
        return deliverRgba(file.tiff, tiffLayout, sink, layout);
    }
    return false;
}
