#pragma once

#include "stats/straight_colour.h"

#include <QColor>
#include <QImage>
#include <QRgb>
#include <QRgba64>
#include <QtGui/qrgbafloat.h>

#include <algorithm>

// Per-format pixel readers. The format is chosen once per image; each reader
// yields 8-bit straight red, green, blue and alpha, reading the decoded image
// in place.

struct Rgba8
{
    int r;
    int g;
    int b;
    int a;
};

inline Rgba8 rgba8Of(QRgb p)
{
    return {qRed(p), qGreen(p), qBlue(p), qAlpha(p)};
}

// 0xAARRGGBB words in host order; the top byte is ignored, alpha reads 255.
struct Rgb32Reader
{
    static constexpr bool kStraightWords = true; // its line is a row of straight 0xAARRGGBB words
    static constexpr bool kGreys = false;
    const QImage &image;
    const QRgb *line = nullptr;
    void beginRow(int y) { line = reinterpret_cast<const QRgb *>(image.constScanLine(y)); }
    Rgba8 pixel(int x) const
    {
        const QRgb p = line[x];
        return {qRed(p), qGreen(p), qBlue(p), 255};
    }
};

// 0xAARRGGBB words holding straight colour.
struct Argb32Reader
{
    static constexpr bool kStraightWords = true; // its line is a row of straight 0xAARRGGBB words
    static constexpr bool kGreys = false;
    const QImage &image;
    const QRgb *line = nullptr;
    void beginRow(int y) { line = reinterpret_cast<const QRgb *>(image.constScanLine(y)); }
    Rgba8 pixel(int x) const { return rgba8Of(line[x]); }
};

// 0xAARRGGBB words holding premultiplied colour.
struct Argb32PremultipliedReader
{
    static constexpr bool kStraightWords = false;
    static constexpr bool kGreys = false;
    const QImage &image;
    const UnpremultiplyTable &table;
    const QRgb *line = nullptr;
    void beginRow(int y) { line = reinterpret_cast<const QRgb *>(image.constScanLine(y)); }
    Rgba8 pixel(int x) const
    {
        const QRgb p = line[x];
        const int a = qAlpha(p);
        const quint8 *straight = table.data() + a * 256;
        return {straight[qRed(p)], straight[qGreen(p)], straight[qBlue(p)], a};
    }
};

// Three bytes per pixel, R then G then B.
struct Rgb888Reader
{
    static constexpr bool kStraightWords = false;
    static constexpr bool kGreys = false;
    const QImage &image;
    const uchar *line = nullptr;
    void beginRow(int y) { line = image.constScanLine(y); }
    Rgba8 pixel(int x) const
    {
        const uchar *p = line + 3 * x;
        return {p[0], p[1], p[2], 255};
    }
};

struct Grey8Reader
{
    static constexpr bool kStraightWords = false;
    static constexpr bool kGreys = true; // its pixels are all grey
    const QImage &image;
    const uchar *line = nullptr;
    void beginRow(int y) { line = image.constScanLine(y); }
    Rgba8 pixel(int x) const
    {
        const int v = line[x];
        return {v, v, v, 255};
    }
};

struct Grey16Reader
{
    static constexpr bool kStraightWords = false;
    static constexpr bool kGreys = true; // its pixels are all grey
    const QImage &image;
    const quint16 *line = nullptr;
    void beginRow(int y) { line = reinterpret_cast<const quint16 *>(image.constScanLine(y)); }
    Rgba8 pixel(int x) const
    {
        const int v = reduce16To8(line[x]);
        return {v, v, v, 255};
    }
};

// One palette index a byte.
struct IndexedReader
{
    static constexpr bool kStraightWords = false;
    static constexpr bool kGreys = false;
    const QImage &image;
    const Palette &palette;
    const uchar *line = nullptr;
    void beginRow(int y) { line = image.constScanLine(y); }
    Rgba8 pixel(int x) const { return rgba8Of(palette[line[x]]); }
};

// One bit a pixel, the first pixel in the high bit (Mono) or the low bit (MonoLSB).
template <bool HighBitFirst>
struct MonoReader
{
    static constexpr bool kStraightWords = false;
    static constexpr bool kGreys = true; // two colours, in practice black and white
    const QImage &image;
    const Palette &palette;
    const uchar *line = nullptr;
    void beginRow(int y) { line = image.constScanLine(y); }
    Rgba8 pixel(int x) const
    {
        const int shift = HighBitFirst ? 7 - (x & 7) : (x & 7);
        return rgba8Of(palette[(line[x >> 3] >> shift) & 1]);
    }
};

// Four 16-bit channels holding straight colour; RGBX64 reads opaque.
template <bool HasAlpha>
struct Rgba64Reader
{
    static constexpr bool kStraightWords = false;
    static constexpr bool kGreys = false;
    const QImage &image;
    const QRgba64 *line = nullptr;
    void beginRow(int y) { line = reinterpret_cast<const QRgba64 *>(image.constScanLine(y)); }
    Rgba8 pixel(int x) const
    {
        const QRgba64 p = line[x];
        return {reduce16To8(p.red()), reduce16To8(p.green()), reduce16To8(p.blue()),
                HasAlpha ? reduce16To8(p.alpha()) : 255};
    }
};

// Four 16-bit premultiplied channels, un-premultiplied in 16 bits as QColor
// does it, then reduced.
struct Rgba64PremultipliedReader
{
    static constexpr bool kStraightWords = false;
    static constexpr bool kGreys = false;
    const QImage &image;
    const UnpremultiplyFactors &factors;
    const QRgba64 *line = nullptr;
    void beginRow(int y) { line = reinterpret_cast<const QRgba64 *>(image.constScanLine(y)); }
    Rgba8 pixel(int x) const
    {
        const QRgba64 p = unpremultiplied16(line[x], factors);
        return {reduce16To8(p.red()), reduce16To8(p.green()), reduce16To8(p.blue()), reduce16To8(p.alpha())};
    }
};

// Any format, through QColor, which always reports straight colour.
struct ColorReader
{
    static constexpr bool kStraightWords = false;
    static constexpr bool kGreys = false;
    const QImage &image;
    int row = 0;
    void beginRow(int y) { row = y; }
    Rgba8 pixel(int x) const { return rgba8Of(image.pixelColor(x, row).rgba()); }
};

// Any format, converted to Format_ARGB32 by Qt a few rows at a time. Qt's
// conversions of some formats round differently in their vector and scalar
// parts, so only Qt itself, converting whole rows, gives exactly the values
// of a whole-image conversion. The strips stay small enough that Qt converts
// them on this thread.
struct ConvertedRowsReader
{
    static constexpr bool kStraightWords = true; // its line is a row of straight 0xAARRGGBB words
    static constexpr bool kGreys = false;
    const QImage &image;
    int stripFirst = 0;
    int stripRows = 0;
    QImage strip = QImage();
    const QRgb *line = nullptr;

    void beginRow(int y)
    {
        if (y < stripFirst || y >= stripFirst + stripRows) {
            // Strips start on a fixed grid, so a reader that skips rows
            // converts each row in the same strip as one that reads them all.
            const int rowsPerStrip = std::max(1, 32768 / image.width());
            stripFirst = y - y % rowsPerStrip;
            stripRows = std::min(rowsPerStrip, image.height() - stripFirst);
            QImage rows(image.constScanLine(y), image.width(), stripRows, image.bytesPerLine(), image.format());
            rows.setColorTable(image.colorTable());
            strip = rows.convertToFormat(QImage::Format_ARGB32);
        }
        line = reinterpret_cast<const QRgb *>(strip.constScanLine(y - stripFirst));
    }
    Rgba8 pixel(int x) const { return rgba8Of(line[x]); }
};

// Floating-point pixels through QColor, as any format. QColor refuses a
// component outside 0..1 (alpha 1.0000001, a NaN, an infinity) and reports
// opaque black, while Qt's conversion, which the scopes read, clamps; such a
// pixel is read as the conversion gives it, so that the statistics and the
// scopes of one image agree.
template <typename FloatPixel>
struct FloatColorReader
{
    static constexpr bool kStraightWords = false;
    static constexpr bool kGreys = false;
    const QImage &image;
    mutable ConvertedRowsReader converted{image}; // only for rows that need it
    int row = 0;
    const FloatPixel *line = nullptr;
    mutable bool rowConverted = false;

    void beginRow(int y)
    {
        row = y;
        line = reinterpret_cast<const FloatPixel *>(image.constScanLine(y));
        rowConverted = false;
    }
    static bool inUnitRange(float v) { return v >= 0.0f && v <= 1.0f; }
    Rgba8 pixel(int x) const
    {
        const FloatPixel &p = line[x];
        if (inUnitRange(p.red()) && inUnitRange(p.green()) && inUnitRange(p.blue()) && inUnitRange(p.alpha()))
            return rgba8Of(image.pixelColor(x, row).rgba());
        if (!rowConverted) {
            converted.beginRow(row);
            rowConverted = true;
        }
        return converted.pixel(x);
    }
};

// True when every reader of the image's format reads each row on its own, so
// that a band of rows read as an image of its own reads as the same rows of
// the whole image would: not so where rows are converted in strips.
inline bool readsEachRowAlone(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB888:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_Indexed8:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
        return true;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return image.colorCount() >= 2;
    default:
        return false;
    }
}

// Calls scan(reader) with the reader for the image's format, chosen once per
// image; scan runs its own loops over rows 0..height-1 (reader.beginRow(y))
// and, within each, columns 0..width-1 (reader.pixel(x)). Only the first
// width pixels of a scan line are read. A null or empty image calls nothing.
template <typename Scan>
void withPixelReader(const QImage &image, StraightColour reading, Scan &&scan)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return;
    const bool asQColor = reading == StraightColour::AsQColor;
    switch (image.format()) {
    case QImage::Format_RGB32:
        return scan(Rgb32Reader{image});
    case QImage::Format_ARGB32:
        return scan(Argb32Reader{image});
    case QImage::Format_ARGB32_Premultiplied:
        return scan(Argb32PremultipliedReader{image, unpremultiplyTable(reading)});
    case QImage::Format_RGB888:
        return scan(Rgb888Reader{image});
    case QImage::Format_Grayscale8:
        return scan(Grey8Reader{image});
    case QImage::Format_Grayscale16:
        return scan(Grey16Reader{image});
    case QImage::Format_Indexed8: {
        const Palette palette = paletteOf(image, reading);
        return scan(IndexedReader{image, palette});
    }
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: {
        if (image.colorCount() < 2)
            break; // not a palette that a decoder makes; the general readings decide
        const Palette palette = paletteOf(image, reading);
        if (image.format() == QImage::Format_Mono)
            return scan(MonoReader<true>{image, palette});
        return scan(MonoReader<false>{image, palette});
    }
    case QImage::Format_RGBX64:
        return scan(Rgba64Reader<false>{image});
    case QImage::Format_RGBA64:
        return scan(Rgba64Reader<true>{image});
    case QImage::Format_RGBA64_Premultiplied:
        if (asQColor)
            return scan(Rgba64PremultipliedReader{image, unpremultiplyFactors16()});
        break;
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
        if (asQColor)
            return scan(FloatColorReader<QRgbaFloat16>{image});
        break;
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        if (asQColor)
            return scan(FloatColorReader<QRgbaFloat32>{image});
        break;
    default:
        break;
    }
    if (asQColor)
        scan(ColorReader{image});
    else
        scan(ConvertedRowsReader{image});
}
