#pragma once

#include <QColor>
#include <QImage>
#include <QRgb>

// Per-format pixel readers. The format is chosen once per image; each reader
// yields 8-bit straight red, green, blue and alpha.

struct Rgba8
{
    int r;
    int g;
    int b;
    int a;
};

// 0xAARRGGBB words in host order; the top byte is ignored, alpha reads 255.
struct Rgb32Reader
{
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
    const QImage &image;
    const QRgb *line = nullptr;
    void beginRow(int y) { line = reinterpret_cast<const QRgb *>(image.constScanLine(y)); }
    Rgba8 pixel(int x) const
    {
        const QRgb p = line[x];
        return {qRed(p), qGreen(p), qBlue(p), qAlpha(p)};
    }
};

// Three bytes per pixel, R then G then B.
struct Rgb888Reader
{
    const QImage &image;
    const uchar *line = nullptr;
    void beginRow(int y) { line = image.constScanLine(y); }
    Rgba8 pixel(int x) const
    {
        const uchar *p = line + 3 * x;
        return {p[0], p[1], p[2], 255};
    }
};

// Any format, through QColor, which always reports straight colour.
struct ColorReader
{
    const QImage &image;
    int row = 0;
    void beginRow(int y) { row = y; }
    Rgba8 pixel(int x) const
    {
        const QColor c = image.pixelColor(x, row);
        return {c.red(), c.green(), c.blue(), c.alpha()};
    }
};

template <typename Reader, typename Visit>
void scanPixels(Reader reader, int width, int height, Visit &visit)
{
    for (int y = 0; y < height; ++y) {
        reader.beginRow(y);
        for (int x = 0; x < width; ++x)
            visit(x, reader.pixel(x));
    }
}

// Calls visit(x, Rgba8) for every pixel, rows top to bottom, columns left to
// right. Only the first width pixels of a scan line are read.
template <typename Visit>
void visitPixels(const QImage &image, Visit &&visit)
{
    const int width = image.width();
    const int height = image.height();
    if (image.isNull() || width <= 0 || height <= 0)
        return;
    switch (image.format()) {
    case QImage::Format_RGB32:
        scanPixels(Rgb32Reader{image}, width, height, visit);
        break;
    case QImage::Format_ARGB32:
        scanPixels(Argb32Reader{image}, width, height, visit);
        break;
    case QImage::Format_RGB888:
        scanPixels(Rgb888Reader{image}, width, height, visit);
        break;
    default:
        scanPixels(ColorReader{image}, width, height, visit);
        break;
    }
}
