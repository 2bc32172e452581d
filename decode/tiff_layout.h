#pragma once

#include <QImage>
#include <QRgb>

#include <cstdint>

class QIODevice;
typedef struct tiff TIFF;

// What a piece the TIFF band decoder decodes into (a row of tiles, a strip's
// RGBA) may take; larger ones are left to the whole-image decode, whose
// memory they would need anyway.
constexpr qint64 kMaxTiffPieceBytes = qint64(8) << 20;

// The TIFF read from device, opened through libtiff as Qt's reader opens it:
// the same device procedures (no mapping, so every byte is read through the
// device in the same pieces), the header from the device's current position.
// libtiff's messages are dropped rather than printed. tiff is null where the
// device holds no TIFF header or libtiff does not open it.
class TiffFile
{
public:
    explicit TiffFile(QIODevice &device);
    ~TiffFile();
    TiffFile(const TiffFile &) = delete;
    TiffFile &operator=(const TiffFile &) = delete;

    TIFF *tiff = nullptr;
};

// How the band decoder reads the rows, each as Qt's reader reads the format.
enum class TiffDelivery {
    // Sample by sample (Mono, Indexed8, Grayscale8, Grayscale16, RGBX64,
    // RGBA64) from strips: TIFFReadScanline, row by row.
    Scanlines,
    // Sample by sample from tiles: TIFFReadTile, a row of tiles at a time.
    Tiles,
    // RGB32, ARGB32 and ARGB32_Premultiplied through libtiff's RGBA reader,
    // its loop run strip by strip or row of tiles by row of tiles with its
    // buffer kept from one to the next.
    RgbaLoop,
    // The same, uncompressed in tiles or in separate planes: the reader's
    // own call for each strip or row of tiles, whose first read checks as
    // strictly as the first of Qt's single call, so that a file Qt reads may
    // fail part way.
    RgbaEachPiece,
};

// Qt's tile read of a sample-by-sample format, in its 32-bit arithmetic.
struct TiffTiles
{
    quint32 width = 0;
    quint32 length = 0;
    quint32 bytesPerPixel = 0; // as read from the file: 6 for RGBX64's three samples
    quint32 byteWidth = 0;     // of the image's rows
    quint32 byteTileWidth = 0;
    qint64 byteTileSize = 0;
};

// The first image of a TIFF as Qt's reader reads its tags, and how the band
// decoder delivers it.
struct TiffLayout
{
    quint32 width = 0;
    quint32 height = 0;
    uint16_t photometric = 0;
    uint16_t orientation = 1; // as asked of the RGBA reader
    bool grayscale = false;
    QImage::Format format = QImage::Format_Invalid;

    // Qt's image, as far as its reads depend on it.
    qint64 bytesPerLine = 0;
    qint64 sizeInBytes = 0;
    QRgb colourTable[256] = {};
    int colourCount = 0;

    uint16_t compression = 0;    // the tag, or libtiff's default
    bool separatePlanes = false; // as libtiff's RGBA reader counts them
    TiffTiles tiles;             // for Tiles
    TiffDelivery delivery = TiffDelivery::Scanlines;
};

// Reads the tags of the first image of the open file as Qt's reader reads
// them, and judges whether the band decoder takes it and with which delivery.
// False for what it leaves to Qt's reader: a premultiplied 16-bit or
// floating-point format (which the measurer does not read in bands), a tile
// larger than the image, a tile or row of tiles too large for a band's
// memory, old-style JPEG in tiles; and for what Qt's reader fails on from
// the tags alone (a size, photometric interpretation or colour map missing,
// tiles that Qt's checks refuse). Reads nothing but the tags, so that the
// decode that follows makes libtiff's calls in Qt's order.
bool judgeTiffLayout(TIFF *tiff, TiffLayout &layout);
