#include "stats/straight_colour.h"

#include <QColor>

namespace {

QRgb readPixel(const QImage &image, int x, int y, StraightColour reading)
{
    return reading == StraightColour::AsQColor ? image.pixelColor(x, y).rgba() : image.pixel(x, y);
}

// One pixel per (alpha, channel) pair: column c, row a.
UnpremultiplyTable makeUnpremultiplyTable(StraightColour reading)
{
    QImage pairs(256, 256, QImage::Format_ARGB32_Premultiplied);
    for (int a = 0; a < 256; ++a) {
        auto *line = reinterpret_cast<QRgb *>(pairs.scanLine(a));
        for (int c = 0; c < 256; ++c)
            line[c] = qRgba(c, c, c, a);
    }
    const QImage read =
        reading == StraightColour::AsQColor ? pairs : pairs.convertToFormat(QImage::Format_ARGB32);
    UnpremultiplyTable table{};
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
            table[a * 256 + c] = quint8(qRed(readPixel(read, c, a, reading)));
    return table;
}

} // namespace

const UnpremultiplyTable &unpremultiplyTable(StraightColour reading)
{
    if (reading == StraightColour::AsQColor) {
        static const UnpremultiplyTable asQColor = makeUnpremultiplyTable(StraightColour::AsQColor);
        return asQColor;
    }
    static const UnpremultiplyTable asConversion = makeUnpremultiplyTable(StraightColour::AsArgb32Conversion);
    return asConversion;
}

Palette paletteOf(const QImage &image, StraightColour reading)
{
    // A small image of the same format and colour table that holds every
    // index (or both bit values) once, read the way the reading reads.
    const bool indexed = image.format() == QImage::Format_Indexed8;
    const int entries = indexed ? 256 : 2;
    QImage calibration(entries, 1, image.format());
    calibration.setColorTable(image.colorTable());
    uchar *bits = calibration.scanLine(0);
    if (indexed) {
        for (int i = 0; i < entries; ++i)
            bits[i] = uchar(i); // written directly: setPixel refuses indices beyond the table
    } else {
        bits[0] = image.format() == QImage::Format_Mono ? 0x40 : 0x02; // pixel 0 is bit 0, pixel 1 is bit 1
    }
    const QImage read = reading == StraightColour::AsQColor
                            ? calibration
                            : calibration.convertToFormat(QImage::Format_ARGB32);
    Palette palette{};
    for (int i = 0; i < entries; ++i)
        palette[i] = readPixel(read, i, 0, reading);
    return palette;
}

const UnpremultiplyFactors &unpremultiplyFactors16()
{
    static const UnpremultiplyFactors factors = [] {
        UnpremultiplyFactors f{};
        for (quint64 a = 1; a < 65536; ++a)
            f[a] = (Q_UINT64_C(0xffff00008000) + a / 2) / a;
        return f;
    }();
    return factors;
}
