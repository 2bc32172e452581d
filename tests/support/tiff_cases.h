#pragma once

// TIFF files of every photometric interpretation, depth, sample count and
// alpha that Qt's reader maps to a format of its own, written in-process
// with libtiff from textured content (gradients with noise, so that
// predictors, every sample value and both bytes of 16-bit samples are
// exercised), in each compression, planar configuration, strip or tile
// organisation and orientation. Header-only: link TIFF::TIFF and Qt6::Gui.

#include <QByteArray>
#include <QByteArrayList>
#include <QImage>
#include <QList>
#include <QString>

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace tiff_cases {

enum class Alpha { None, Associated, Unassociated, Unlabelled };

struct TiffLayout
{
    QString kind;             // what the layout stands for, in the case's name
    int width = 37;
    int height = 29;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t bits = 8;
    uint16_t colourSamples = 1; // before the extra ones
    Alpha alpha = Alpha::None;
    int unlabelledExtras = 0;   // further extra samples, past the alpha, of no stated kind
    bool floatingPoint = false;
    uint16_t compression = COMPRESSION_NONE;
    bool predictor = false;     // horizontal differencing (floating point: its own)
    bool planar = false;        // PLANARCONFIG_SEPARATE
    int rowsPerStrip = 5;       // 0: one strip
    int tileSize = 0;           // square tiles of this size instead of strips
    int orientation = 0;        // 0: no tag
    bool bigEndian = false;
    bool bigTiff = false;
    bool lsbFillOrder = false;
    uint16_t horizontalSampling = 0; // YCbCr subsampling; 0: no tag (libtiff's default, 2 x 2)
    uint16_t verticalSampling = 0;
    QImage::Format qtFormat = QImage::Format_Invalid; // what Qt's reader gives
    bool qtReads = true;        // Qt 6.4.2's reader decodes it
};

struct TiffCase
{
    QString name;
    QByteArray bytes;
    QImage::Format qtFormat = QImage::Format_Invalid;
    bool qtReads = true;
};

inline quint32 nextNoise(quint32 &state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

inline int samplesOf(const TiffLayout &layout)
{
    return layout.colourSamples + (layout.alpha == Alpha::None ? 0 : 1) + layout.unlabelledExtras;
}

// --- writing to memory through libtiff's client procedures -----------------

struct MemoryFile
{
    QByteArray bytes;
    qint64 at = 0;
};

inline tmsize_t readMemory(thandle_t handle, tdata_t data, tmsize_t size)
{
    auto *file = static_cast<MemoryFile *>(handle);
    const qint64 count = std::max<qint64>(0, std::min<qint64>(size, file->bytes.size() - file->at));
    std::memcpy(data, file->bytes.constData() + file->at, size_t(count));
    file->at += count;
    return count;
}

inline tmsize_t writeMemory(thandle_t handle, tdata_t data, tmsize_t size)
{
    auto *file = static_cast<MemoryFile *>(handle);
    if (file->at + size > file->bytes.size())
        file->bytes.resize(file->at + size);
    std::memcpy(file->bytes.data() + file->at, data, size_t(size));
    file->at += size;
    return size;
}

inline toff_t seekMemory(thandle_t handle, toff_t offset, int whence)
{
    auto *file = static_cast<MemoryFile *>(handle);
    const qint64 base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? file->bytes.size() : 0;
    file->at = base + qint64(offset);
    return toff_t(file->at);
}

inline int closeMemory(thandle_t)
{
    return 0;
}

inline toff_t sizeOfMemory(thandle_t handle)
{
    return toff_t(static_cast<MemoryFile *>(handle)->bytes.size());
}

inline int mapNothing(thandle_t, tdata_t *, toff_t *)
{
    return 0;
}

inline void unmapNothing(thandle_t, tdata_t, toff_t) {}

inline int quietly(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// One sample of the texture, in the layout's range (floating point: 0..1).
inline quint32 textureSample(const TiffLayout &layout, int x, int y, int sample, quint32 &noise)
{
    const quint32 top = layout.bits >= 32 ? 0xffffffffu : (1u << layout.bits) - 1;
    const double ramp = (double(x) / std::max(1, layout.width - 1) + double(y) / std::max(1, layout.height - 1)) / 2;
    const double wave = double((x * 7 + y * 3 + sample * 11) % 17) / 16;
    const double level = (ramp * 0.6 + wave * 0.3 + double(nextNoise(noise) % 1000) / 10000);
    if (layout.bits == 32)
        return quint32(level * 4294967295.0);
    return std::min(top, quint32(level * double(top + 1)));
}

// The image's samples, pixel after pixel, each sample in as many bytes as
// its depth needs (packed for fewer than 8 bits, native order otherwise).
inline std::vector<uchar> textureRow(const TiffLayout &layout, int y, int firstSample, int sampleCount, quint32 &noise)
{
    const int samples = sampleCount;
    const qsizetype rowBits = qsizetype(layout.width) * samples * layout.bits;
    std::vector<uchar> row(size_t((rowBits + 7) / 8), 0);
    for (int x = 0; x < layout.width; ++x) {
        for (int s = 0; s < samples; ++s) {
            const int sample = firstSample + s;
            quint32 value = textureSample(layout, x, y, sample, noise);
            const bool isAlpha = layout.alpha != Alpha::None && sample == layout.colourSamples;
            if (isAlpha && layout.bits >= 8 && !layout.floatingPoint && (x + y) % 5 == 0)
                value = (x % 2) ? 0 : (layout.bits == 8 ? 255 : 65535); // clear and opaque pixels too
            const qsizetype index = qsizetype(x) * samples + s;
            if (layout.floatingPoint) {
                const float f = float(value) / 4294967295.0f;
                std::memcpy(row.data() + index * 4, &f, 4);
            } else if (layout.bits == 8) {
                row[size_t(index)] = uchar(value);
            } else if (layout.bits == 16) {
                const quint16 v = quint16(value);
                std::memcpy(row.data() + index * 2, &v, 2);
            } else if (layout.bits == 32) {
                std::memcpy(row.data() + index * 4, &value, 4);
            } else {
                const qsizetype bit = index * layout.bits;
                for (int b = 0; b < layout.bits; ++b) {
                    if (value & (1u << (layout.bits - 1 - b)))
                        row[size_t((bit + b) / 8)] |= uchar(0x80 >> ((bit + b) % 8));
                }
            }
        }
    }
    return row;
}

inline void setTags(TIFF *tiff, const TiffLayout &layout)
{
    const int samples = samplesOf(layout);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(layout.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(layout.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    if (layout.compression == COMPRESSION_JPEG && layout.photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    } else {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    }
    if (layout.compression == COMPRESSION_JPEG)
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 80);
    if (layout.horizontalSampling && layout.verticalSampling)
        TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, layout.horizontalSampling, layout.verticalSampling);
    if (layout.predictor)
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, layout.floatingPoint ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
    if (layout.floatingPoint)
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    if (layout.lsbFillOrder)
        TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    if (layout.orientation)
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(layout.orientation));
    const int extras = samples - layout.colourSamples;
    if (extras > 0) {
        std::vector<uint16_t> kinds(size_t(extras), EXTRASAMPLE_UNSPECIFIED);
        if (layout.alpha == Alpha::Associated)
            kinds[0] = EXTRASAMPLE_ASSOCALPHA;
        else if (layout.alpha == Alpha::Unassociated)
            kinds[0] = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(extras), kinds.data());
    }
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        const int entries = 1 << layout.bits;
        const size_t count = size_t(entries);
        std::vector<uint16_t> red(count), green(count), blue(count);
        quint32 noise = 77;
        for (int i = 0; i < entries; ++i) {
            red[size_t(i)] = uint16_t(nextNoise(noise));
            green[size_t(i)] = uint16_t(nextNoise(noise));
            blue[size_t(i)] = uint16_t(nextNoise(noise));
        }
        TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    if (layout.tileSize > 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(layout.tileSize));
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(layout.tileSize));
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                     uint32_t(layout.rowsPerStrip > 0 ? layout.rowsPerStrip : layout.height));
    }
}

inline bool writeStrips(TIFF *tiff, const TiffLayout &layout)
{
    const int samples = samplesOf(layout);
    quint32 noise = 20270102;
    for (int plane = 0; plane < (layout.planar ? samples : 1); ++plane) {
        for (int y = 0; y < layout.height; ++y) {
            std::vector<uchar> row = layout.planar ? textureRow(layout, y, plane, 1, noise)
                                                   : textureRow(layout, y, 0, samples, noise);
            if (TIFFWriteScanline(tiff, row.data(), uint32_t(y), uint16_t(plane)) < 0)
                return false;
        }
    }
    return true;
}

inline bool writeTiles(TIFF *tiff, const TiffLayout &layout)
{
    const int samples = samplesOf(layout);
    const int perPixel = layout.planar ? 1 : samples;
    const int tile = layout.tileSize;
    const qsizetype tileRowBytes = (qsizetype(tile) * perPixel * layout.bits + 7) / 8;
    quint32 noise = 20270102;
    for (int plane = 0; plane < (layout.planar ? samples : 1); ++plane) {
        std::vector<std::vector<uchar>> rows;
        for (int y = 0; y < layout.height; ++y)
            rows.push_back(layout.planar ? textureRow(layout, y, plane, 1, noise)
                                         : textureRow(layout, y, 0, samples, noise));
        for (int ty = 0; ty < layout.height; ty += tile) {
            for (int tx = 0; tx < layout.width; tx += tile) {
                std::vector<uchar> buffer(size_t(tileRowBytes * tile), 0);
                const qsizetype from = qsizetype(tx) * perPixel * layout.bits / 8;
                for (int i = 0; i < tile && ty + i < layout.height; ++i) {
                    const std::vector<uchar> &row = rows[size_t(ty + i)];
                    const qsizetype count = std::min<qsizetype>(tileRowBytes, qsizetype(row.size()) - from);
                    std::memcpy(buffer.data() + i * tileRowBytes, row.data() + from, size_t(count));
                }
                if (TIFFWriteTile(tiff, buffer.data(), uint32_t(tx), uint32_t(ty), 0, uint16_t(plane)) < 0)
                    return false;
            }
        }
    }
    return true;
}

// Whether the samples are stored in YCbCr's blocks (contiguous, subsampled,
// not through JPEG, which takes whole pixels): one block of h x v luma
// samples, row by row, then one Cb and one Cr, for each h x v pixels.
inline bool packedInBlocks(const TiffLayout &layout)
{
    return layout.photometric == PHOTOMETRIC_YCBCR && layout.compression != COMPRESSION_JPEG && !layout.planar &&
           (layout.horizontalSampling > 1 || layout.verticalSampling > 1);
}

// The blocks covering columns firstColumn.. and rows firstRow.. of a strip
// or tile of the given size; samples past the image's edges repeat its last
// column and row, as an encoder pads.
inline std::vector<uchar> ycbcrBlocks(const TiffLayout &layout, int firstColumn, int columns, int firstRow, int rows)
{
    const int h = layout.horizontalSampling;
    const int v = layout.verticalSampling;
    std::vector<uchar> blocks;
    quint32 noise = quint32(20270102 + firstRow * 131 + firstColumn);
    for (int by = 0; by < rows; by += v) {
        for (int bx = 0; bx < columns; bx += h) {
            for (int j = 0; j < v; ++j) {
                for (int i = 0; i < h; ++i) {
                    const int x = std::min(firstColumn + bx + i, layout.width - 1);
                    const int y = std::min(firstRow + by + j, layout.height - 1);
                    blocks.push_back(uchar(textureSample(layout, x, y, 0, noise)));
                }
            }
            const int x = std::min(firstColumn + bx, layout.width - 1);
            const int y = std::min(firstRow + by, layout.height - 1);
            blocks.push_back(uchar(textureSample(layout, x, y, 1, noise)));
            blocks.push_back(uchar(textureSample(layout, x, y, 2, noise)));
        }
    }
    return blocks;
}

inline bool writeBlocks(TIFF *tiff, const TiffLayout &layout)
{
    if (layout.tileSize > 0) {
        const int tile = layout.tileSize;
        for (int ty = 0; ty < layout.height; ty += tile) {
            for (int tx = 0; tx < layout.width; tx += tile) {
                std::vector<uchar> blocks = ycbcrBlocks(layout, tx, tile, ty, tile);
                blocks.resize(size_t(std::max<tmsize_t>(TIFFTileSize(tiff), tmsize_t(blocks.size()))), 0);
                if (TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, uint32_t(tx), uint32_t(ty), 0, 0),
                                         blocks.data(), TIFFTileSize(tiff)) < 0)
                    return false;
            }
        }
        return true;
    }
    const int rowsPerStrip = layout.rowsPerStrip > 0 ? layout.rowsPerStrip : layout.height;
    for (int y = 0; y < layout.height; y += rowsPerStrip) {
        const int rows = std::min(rowsPerStrip, layout.height - y);
        std::vector<uchar> blocks = ycbcrBlocks(layout, 0, layout.width, y, rows);
        const tmsize_t size = TIFFVStripSize(tiff, uint32_t(rows));
        if (size <= 0 || size > tmsize_t(blocks.size()) ||
            TIFFWriteEncodedStrip(tiff, uint32_t(y / rowsPerStrip), blocks.data(), size) < 0)
            return false;
    }
    return true;
}

// The file, or an empty array where libtiff refuses to write it.
inline QByteArray encodeTiff(const TiffLayout &layout)
{
    MemoryFile file;
    QByteArray mode = "w";
    mode += layout.bigEndian ? "b" : "l";
    if (layout.bigTiff)
        mode += "8";
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quietly, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quietly, nullptr);
    TIFF *tiff = TIFFClientOpenExt("case", mode.constData(), &file, readMemory, writeMemory, seekMemory, closeMemory,
                                   sizeOfMemory, mapNothing, unmapNothing, options);
    TIFFOpenOptionsFree(options);
    if (!tiff)
        return QByteArray();
    setTags(tiff, layout);
    const bool written = packedInBlocks(layout) ? writeBlocks(tiff, layout)
                         : layout.tileSize > 0 ? writeTiles(tiff, layout)
                                               : writeStrips(tiff, layout);
    const bool flushed = written && TIFFWriteDirectory(tiff);
    TIFFClose(tiff);
    return flushed ? file.bytes : QByteArray();
}

// The layout (deflate, no predictor, contiguous) with every strip or tile
// compressed here, unit overlong among them coding 100 bytes more than the
// unit holds, the last 160 of them zeros: libdeflate runs out of room
// inside the match that crosses the unit's end, leaves the unit's last
// bytes unwritten and libtiff takes that as success.
inline QByteArray encodeWithOverlongUnit(const TiffLayout &layout, int overlong)
{
    MemoryFile file;
    TIFF *tiff = TIFFClientOpen("case", "wl", &file, readMemory, writeMemory, seekMemory, closeMemory, sizeOfMemory,
                                mapNothing, unmapNothing);
    if (!tiff)
        return QByteArray();
    setTags(tiff, layout);
    const bool tiled = layout.tileSize > 0;
    const tmsize_t unitBytes = tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
    const uint32_t units = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    quint32 noise = 99;
    bool written = true;
    for (uint32_t unit = 0; unit < units && written; ++unit) {
        const bool isOverlong = int(unit) == overlong;
        QByteArray samples(isOverlong ? unitBytes - 60 : unitBytes, '\0');
        for (char &c : samples)
            c = char(nextNoise(noise));
        if (isOverlong)
            samples.append(QByteArray(160, '\0')); // one literal, then matches across the unit's end
        const QByteArray zlib = qCompress(samples).mid(4); // less Qt's length prefix
        QByteArray raw = zlib;
        written = (tiled ? TIFFWriteRawTile(tiff, unit, raw.data(), raw.size())
                         : TIFFWriteRawStrip(tiff, unit, raw.data(), raw.size())) == raw.size();
    }
    written = written && TIFFWriteDirectory(tiff);
    TIFFClose(tiff);
    return written ? file.bytes : QByteArray();
}

// --- the cases ---------------------------------------------------------------

inline TiffLayout layoutOf(const QString &kind, uint16_t photometric, uint16_t bits, uint16_t colourSamples,
                           QImage::Format qtFormat, Alpha alpha = Alpha::None)
{
    TiffLayout layout;
    layout.kind = kind;
    layout.photometric = photometric;
    layout.bits = bits;
    layout.colourSamples = colourSamples;
    layout.alpha = alpha;
    layout.qtFormat = qtFormat;
    return layout;
}

// One of each way Qt's reader maps the samples to a format: read sample by
// sample (Mono, Indexed8, Grayscale8, Grayscale16, RGBX64, RGBA64) or
// through libtiff's RGBA reader (RGB32, ARGB32, ARGB32_Premultiplied), and
// the formats left to the whole-image decode (premultiplied 16-bit,
// floating point).
inline QList<TiffLayout> kindLayouts()
{
    using F = QImage::Format;
    QList<TiffLayout> kinds = {
        layoutOf("grey 8", PHOTOMETRIC_MINISBLACK, 8, 1, F::Format_Grayscale8),
        layoutOf("inverted grey 8", PHOTOMETRIC_MINISWHITE, 8, 1, F::Format_Indexed8),
        layoutOf("grey 16", PHOTOMETRIC_MINISBLACK, 16, 1, F::Format_Grayscale16),
        layoutOf("inverted grey 16", PHOTOMETRIC_MINISWHITE, 16, 1, F::Format_RGB32),
        layoutOf("grey 4", PHOTOMETRIC_MINISBLACK, 4, 1, F::Format_RGB32),
        layoutOf("mono", PHOTOMETRIC_MINISBLACK, 1, 1, F::Format_Mono),
        layoutOf("inverted mono", PHOTOMETRIC_MINISWHITE, 1, 1, F::Format_Mono),
        layoutOf("palette 8", PHOTOMETRIC_PALETTE, 8, 1, F::Format_Indexed8),
        layoutOf("palette 4", PHOTOMETRIC_PALETTE, 4, 1, F::Format_RGB32),
        layoutOf("grey and alpha 8", PHOTOMETRIC_MINISBLACK, 8, 1, F::Format_RGB32, Alpha::Associated),
        layoutOf("RGB 8", PHOTOMETRIC_RGB, 8, 3, F::Format_RGB32),
        layoutOf("RGBA 8 associated", PHOTOMETRIC_RGB, 8, 3, F::Format_ARGB32_Premultiplied, Alpha::Associated),
        layoutOf("RGBA 8 unassociated", PHOTOMETRIC_RGB, 8, 3, F::Format_ARGB32_Premultiplied,
                 Alpha::Unassociated),
        layoutOf("RGBA 8 unlabelled", PHOTOMETRIC_RGB, 8, 3, F::Format_ARGB32, Alpha::Unlabelled),
        layoutOf("RGB 16", PHOTOMETRIC_RGB, 16, 3, F::Format_RGBX64),
        layoutOf("RGBA 16 unassociated", PHOTOMETRIC_RGB, 16, 3, F::Format_RGBA64, Alpha::Unassociated),
        layoutOf("RGBA 16 unlabelled", PHOTOMETRIC_RGB, 16, 3, F::Format_RGBA64, Alpha::Unlabelled),
        layoutOf("RGBA 16 associated", PHOTOMETRIC_RGB, 16, 3, F::Format_RGBA64_Premultiplied, Alpha::Associated),
        layoutOf("CMYK 8", PHOTOMETRIC_SEPARATED, 8, 4, F::Format_ARGB32),
    };
    TiffLayout floats = layoutOf("RGB float", PHOTOMETRIC_RGB, 32, 3, F::Format_RGBX32FPx4);
    floats.floatingPoint = true;
    kinds.append(floats);
    TiffLayout extra = layoutOf("RGBA 8 and an extra sample", PHOTOMETRIC_RGB, 8, 3,
                                F::Format_ARGB32_Premultiplied, Alpha::Associated);
    extra.unlabelledExtras = 1;
    kinds.append(extra);
    return kinds;
}

struct Organisation
{
    const char *name;
    int rowsPerStrip;
    int tileSize;
};

inline const Organisation kOrganisations[] = {{"strips of 5 rows", 5, 0}, {"one strip", 0, 0}, {"tiles of 16", 0, 16}};

struct Compression
{
    const char *name;
    uint16_t compression;
    bool predictor;
};

inline const Compression kCompressions[] = {{"none", COMPRESSION_NONE, false},
                                            {"LZW with predictor", COMPRESSION_LZW, true},
                                            {"deflate", COMPRESSION_ADOBE_DEFLATE, false},
                                            {"deflate with predictor", COMPRESSION_ADOBE_DEFLATE, true},
                                            {"PackBits", COMPRESSION_PACKBITS, false}};

inline QString describe(const TiffLayout &layout, const char *compression, const char *organisation)
{
    QString name = QStringLiteral("%1, %2x%3, %4, %5").arg(layout.kind).arg(layout.width).arg(layout.height)
                       .arg(QLatin1String(compression), QLatin1String(organisation));
    if (layout.planar)
        name += QStringLiteral(", planar");
    if (layout.orientation)
        name += QStringLiteral(", orientation %1").arg(layout.orientation);
    if (layout.bigEndian)
        name += QStringLiteral(", big-endian");
    if (layout.bigTiff)
        name += QStringLiteral(", BigTIFF");
    if (layout.lsbFillOrder)
        name += QStringLiteral(", LSB fill order");
    return name;
}

// Where Qt's reader fails on a well-formed file: it refuses a tile larger
// than its whole image, and a separate image in tiles that it reads sample
// by sample (it reads only the first plane, whose tile rows hold fewer bytes
// than its copy takes); and libtiff 4.5's RGBA reader refuses an
// uncompressed tile whose size is not a multiple of 1 KiB (it checks the
// tile against its raw buffer, which it rounds up to that), and YCbCr it
// has no routine for: contiguous blocks of 1 x 4 and 2 x 4, and separate
// planes of any subsampling.
inline bool qtReadsLayout(const TiffLayout &layout)
{
    const bool ycbcr = layout.photometric == PHOTOMETRIC_YCBCR && layout.compression != COMPRESSION_JPEG;
    if (ycbcr && layout.planar && (layout.horizontalSampling > 1 || layout.verticalSampling > 1))
        return false;
    if (ycbcr && !layout.planar && layout.verticalSampling == 4 && layout.horizontalSampling < 4)
        return false;
    if (layout.tileSize == 0)
        return true;
    const QImage::Format format = layout.qtFormat;
    const int samples = samplesOf(layout);
    const qint64 tileBytes =
        packedInBlocks(layout)
            ? qint64(layout.tileSize / layout.horizontalSampling) * (layout.tileSize / layout.verticalSampling) *
                  (layout.horizontalSampling * layout.verticalSampling + 2)
            : (qint64(layout.tileSize) * (layout.planar ? 1 : samples) * layout.bits + 7) / 8 * layout.tileSize;
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qint64 imageBytes = ((qint64(layout.width) * depth + 31) >> 5 << 2) * layout.height;
    const bool rgbaReader = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                            format == QImage::Format_ARGB32_Premultiplied;
    const bool sampleBySample = !rgbaReader && format != QImage::Format_Mono && format != QImage::Format_Indexed8 &&
                                format != QImage::Format_Grayscale8 && format != QImage::Format_Grayscale16;
    if (tileBytes > imageBytes)
        return false;
    if (layout.planar && sampleBySample && samples > 1)
        return false;
    return !(rgbaReader && layout.compression == COMPRESSION_NONE && tileBytes % 1024 != 0);
}

inline TiffCase caseOf(const TiffLayout &layout, const char *compression, const char *organisation)
{
    return {describe(layout, compression, organisation), encodeTiff(layout), layout.qtFormat,
            layout.qtReads && qtReadsLayout(layout)};
}

// Every kind in every compression (floating point with none and its own
// predictor), organisation and, with more than one sample, planar
// configuration.
inline QList<TiffCase> layoutCases()
{
    QList<TiffCase> cases;
    for (const TiffLayout &kind : kindLayouts()) {
        for (const Compression &compression : kCompressions) {
            if (kind.floatingPoint && compression.compression != COMPRESSION_NONE &&
                compression.compression != COMPRESSION_LZW)
                continue;
            for (const Organisation &organisation : kOrganisations) {
                for (const bool planar : {false, true}) {
                    if (planar && samplesOf(kind) == 1)
                        continue;
                    TiffLayout layout = kind;
                    layout.compression = compression.compression;
                    layout.predictor = compression.predictor && kind.bits >= 8; // libtiff's predictor needs whole bytes
                    layout.rowsPerStrip = organisation.rowsPerStrip;
                    layout.tileSize = organisation.tileSize;
                    layout.planar = planar;
                    cases.append(caseOf(layout, compression.name, organisation.name));
                }
            }
        }
    }
    return cases;
}

inline TiffLayout kind(const QString &name)
{
    for (const TiffLayout &layout : kindLayouts()) {
        if (layout.kind == name)
            return layout;
    }
    return TiffLayout();
}

// JPEG inside TIFF: colour as YCbCr (libjpeg converts it back) or as RGB,
// and grey, in strips and tiles.
inline QList<TiffCase> jpegCases()
{
    QList<TiffCase> cases;
    TiffLayout ycbcr = kind("RGB 8");
    ycbcr.kind = "YCbCr 8";
    ycbcr.photometric = PHOTOMETRIC_YCBCR;
    for (TiffLayout layout : {ycbcr, kind("RGB 8"), kind("grey 8")}) {
        layout.compression = COMPRESSION_JPEG;
        layout.width = 45;
        layout.height = 35;
        for (const Organisation &organisation : {Organisation{"strips of 16 rows", 16, 0}, kOrganisations[1],
                                                 kOrganisations[2]}) {
            layout.rowsPerStrip = organisation.rowsPerStrip;
            layout.tileSize = organisation.tileSize;
            cases.append(caseOf(layout, "JPEG", organisation.name));
        }
    }
    return cases;
}

// Each orientation tag on a kind of each path; the stored rows do not
// change, Qt applies the orientation afterwards.
inline QList<TiffCase> orientationCases()
{
    QList<TiffCase> cases;
    for (const char *kindName : {"RGB 8", "RGBA 16 unassociated", "mono", "palette 4"}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            for (const Organisation &organisation : {kOrganisations[0], kOrganisations[2]}) {
                TiffLayout layout = kind(kindName);
                layout.orientation = orientation;
                layout.rowsPerStrip = organisation.rowsPerStrip;
                layout.tileSize = organisation.tileSize;
                layout.compression = COMPRESSION_LZW;
                cases.append(caseOf(layout, "LZW", organisation.name));
            }
        }
    }
    return cases;
}

// Sizes around the strip, tile, band and byte boundaries: a single pixel,
// 1-bit rows that end inside a byte, strips and tiles that do not divide
// the image, and images taller than several bands. Big-endian files,
// BigTIFF and the reversed fill order among them.
inline QList<TiffCase> sizeCases()
{
    QList<TiffCase> cases;
    const struct
    {
        const char *kind;
        int width;
        int height;
    } sizes[] = {{"RGB 8", 1, 1},   {"mono", 1, 1},   {"mono", 9, 3},    {"inverted mono", 33, 40},
                 {"mono", 131, 70}, {"grey 16", 301, 97}, {"RGB 8", 301, 97}, {"RGB 16", 203, 61},
                 {"palette 8", 17, 130}};
    for (const auto &size : sizes) {
        for (const Organisation &organisation : {Organisation{"strips of 7 rows", 7, 0}, kOrganisations[1],
                                                 Organisation{"tiles of 32", 0, 32}}) {
            TiffLayout layout = kind(size.kind);
            layout.width = size.width;
            layout.height = size.height;
            layout.rowsPerStrip = organisation.rowsPerStrip;
            layout.tileSize = organisation.tileSize;
            layout.compression = COMPRESSION_ADOBE_DEFLATE;
            layout.predictor = layout.bits >= 8;
            cases.append(caseOf(layout, "deflate", organisation.name));
        }
    }
    for (const char *kindName : {"grey 16", "RGBA 16 unassociated", "RGB 8", "mono", "palette 8"}) {
        for (int variant = 0; variant < 3; ++variant) {
            TiffLayout layout = kind(kindName);
            layout.bigEndian = variant == 0;
            layout.bigTiff = variant == 1;
            layout.lsbFillOrder = variant == 2;
            layout.compression = COMPRESSION_LZW;
            cases.append(caseOf(layout, "LZW", kOrganisations[0].name));
        }
    }
    return cases;
}

// Files cut short anywhere and files with bytes changed at places a fixed
// seed picks (the header, the directory, the strip and tile data), of each
// path through Qt's reader. Whether Qt reads each is left to Qt's reader.
inline QList<TiffCase> damagedCases()
{
    QList<TiffLayout> layouts;
    for (const char *name : {"RGB 8", "RGBA 16 unassociated", "mono", "palette 8", "grey 16", "RGBA 8 associated"}) {
        for (const int tileSize : {0, 16}) {
            TiffLayout layout = kind(name);
            layout.tileSize = tileSize;
            layout.compression = tileSize ? COMPRESSION_LZW : COMPRESSION_ADOBE_DEFLATE;
            layout.predictor = layout.bits >= 8;
            layouts.append(layout);
        }
    }
    TiffLayout jpeg = kind("RGB 8");
    jpeg.kind = "YCbCr 8";
    jpeg.photometric = PHOTOMETRIC_YCBCR;
    jpeg.compression = COMPRESSION_JPEG;
    jpeg.rowsPerStrip = 16;
    layouts.append(jpeg);
    layouts.append(kind("grey 8"));

    QList<TiffCase> cases;
    quint32 noise = 20270102;
    for (const TiffLayout &layout : layouts) {
        const QByteArray tiff = encodeTiff(layout);
        if (tiff.isEmpty())
            return QList<TiffCase>();
        for (int round = 0; round < 60; ++round) {
            QByteArray damaged = tiff;
            if (round % 3 == 0) {
                damaged.truncate(qsizetype(nextNoise(noise) % quint32(tiff.size())));
            } else {
                const int changes = 1 + int(nextNoise(noise) % 4);
                for (int i = 0; i < changes; ++i) {
                    const qsizetype at = qsizetype(nextNoise(noise) % quint32(tiff.size()));
                    damaged[at] = char(damaged[at] ^ (1 << (nextNoise(noise) % 8)));
                }
            }
            const QString name = QStringLiteral("%1 in %2, damage %3")
                                     .arg(layout.kind, layout.tileSize ? "tiles" : "strips")
                                     .arg(round);
            cases.append({name, damaged, QImage::Format_Invalid, false});
        }
    }
    return cases;
}

// YCbCr in every subsampling libtiff knows (1, 2 or 4 across, by 1, 2 or 4
// down), stored in its blocks: strips that end inside a block (the last
// one short, rows per strip not a multiple of the block's height, or more
// than the image holds), widths and heights that are no multiple of the
// block, tiles whose last row and column lie partly outside the image,
// uncompressed and compressed; separate planes, and JPEG, which takes whole
// pixels and subsamples inside.
inline QList<TiffCase> ycbcrCases()
{
    const struct
    {
        const char *name;
        int width;
        int height;
        int rowsPerStrip;
        int tileSize;
    } organisations[] = {{"strips of 8 and 1", 4, 9, 8, 0},     {"strips of 5, the last of 2", 9, 17, 5, 0},
                         {"strips of 3", 37, 29, 3, 0},         {"strips of 6, the last of 5", 12, 29, 6, 0},
                         {"strips of 16, the last of 1", 11, 17, 16, 0}, {"one strip", 37, 29, 0, 0},
                         {"strips of 64", 21, 13, 64, 0},       {"tiles of 16", 37, 29, 0, 16},
                         {"tiles of 32", 67, 50, 0, 32},        {"tiles of 64", 70, 131, 0, 64}};
    QList<TiffCase> cases;
    TiffLayout ycbcr = kind("RGB 8");
    ycbcr.photometric = PHOTOMETRIC_YCBCR;
    for (const uint16_t horizontal : {1, 2, 4}) {
        for (const uint16_t vertical : {1, 2, 4}) {
            for (const auto &organisation : organisations) {
                for (const Compression &compression : kCompressions) {
                    if (compression.predictor)
                        continue; // libtiff's predictor takes whole pixels, not blocks
                    TiffLayout layout = ycbcr;
                    layout.kind = QStringLiteral("YCbCr 8, %1 x %2").arg(horizontal).arg(vertical);
                    layout.horizontalSampling = horizontal;
                    layout.verticalSampling = vertical;
                    layout.width = organisation.width;
                    layout.height = organisation.height;
                    layout.rowsPerStrip = organisation.rowsPerStrip;
                    layout.tileSize = organisation.tileSize;
                    layout.compression = compression.compression;
                    cases.append(caseOf(layout, compression.name, organisation.name));
                }
            }
        }
    }
    for (const uint16_t sampling : {1, 2}) {
        for (const Organisation &organisation : kOrganisations) {
            TiffLayout layout = ycbcr;
            layout.kind = QStringLiteral("YCbCr 8, %1 x %1").arg(sampling);
            layout.horizontalSampling = sampling;
            layout.verticalSampling = sampling;
            layout.planar = true;
            layout.rowsPerStrip = organisation.rowsPerStrip;
            layout.tileSize = organisation.tileSize;
            layout.compression = COMPRESSION_ADOBE_DEFLATE;
            cases.append(caseOf(layout, "deflate", organisation.name));
        }
    }
    for (const uint16_t horizontal : {1, 2, 4}) {
        for (const uint16_t vertical : {1, 2, 4}) {
            if (horizontal * vertical > 8)
                continue; // a JPEG MCU holds at most 10 blocks
            TiffLayout layout = ycbcr;
            layout.kind = QStringLiteral("YCbCr 8, %1 x %2").arg(horizontal).arg(vertical);
            layout.horizontalSampling = horizontal;
            layout.verticalSampling = vertical;
            layout.width = 45;
            layout.height = 35;
            layout.rowsPerStrip = 32;
            layout.compression = COMPRESSION_JPEG;
            cases.append(caseOf(layout, "JPEG", "strips of 32"));
        }
    }
    return cases;
}

inline QList<TiffCase> allCases()
{
    return layoutCases() + jpegCases() + orientationCases() + sizeCases() + ycbcrCases();
}

// A smaller set for the whole tool: each kind once in strips and once in
// tiles, the JPEG cases and the orientations of one kind.
inline QList<TiffCase> toolCases()
{
    QList<TiffCase> cases;
    for (const TiffLayout &kind : kindLayouts()) {
        for (const Organisation &organisation : {kOrganisations[0], kOrganisations[2]}) {
            TiffLayout layout = kind;
            layout.rowsPerStrip = organisation.rowsPerStrip;
            layout.tileSize = organisation.tileSize;
            layout.compression = COMPRESSION_ADOBE_DEFLATE;
            layout.predictor = !kind.floatingPoint;
            cases.append(caseOf(layout, "deflate", organisation.name));
        }
    }
    cases += jpegCases();
    for (int orientation = 1; orientation <= 8; ++orientation) {
        TiffLayout layout = kind("RGBA 8 unassociated");
        layout.orientation = orientation;
        cases.append(caseOf(layout, "none", kOrganisations[0].name));
    }
    return cases;
}

} // namespace tiff_cases
