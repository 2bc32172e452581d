#pragma once

#include <QImage>
#include <QRgb>
#include <QRgba64>

#include <array>

// Two readings of a decoded pixel as 8-bit straight colour exist in the
// tool, and for premultiplied and palette formats they differ in rounding:
// the statistics count what QImage::pixelColor reports, the scope densities
// what a conversion to Format_ARGB32 gives.
enum class StraightColour { AsQColor, AsArgb32Conversion };

// True for the formats that both readings read with the same code, so that
// one sweep can serve the statistics and the densities alike.
constexpr bool straightReadingsAgree(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_RGB888:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
        return true;
    default:
        return false;
    }
}

// Straight channel value of premultiplied channel c at alpha a, at index
// a * 256 + c. Made by asking Qt itself about every (a, c) pair once, so it
// equals the reading it stands for by construction.
using UnpremultiplyTable = std::array<quint8, 256 * 256>;
const UnpremultiplyTable &unpremultiplyTable(StraightColour reading);

// The straight colour of each palette index of an Indexed8 image (all 256
// indices, so indices beyond the colour table read as Qt reads them), or of
// the two bit values of a Mono or MonoLSB image.
using Palette = std::array<QRgb, 256>;
Palette paletteOf(const QImage &image, StraightColour reading);

// 16-bit channel value reduced to 8 bits as QColor and the conversion to
// Format_ARGB32 both reduce it: rounded to nearest.
constexpr int reduce16To8(quint32 v)
{
    return int((v * 255 + 32767) / 65535);
}

// QRgba64::unpremultiplied() scales each channel by a factor that depends on
// alpha alone; the factor of every 16-bit alpha is worked out once, with
// Qt's own expression, so that a pixel costs no division.
using UnpremultiplyFactors = std::array<quint64, 65536>;
const UnpremultiplyFactors &unpremultiplyFactors16();

// Equals QRgba64::unpremultiplied() for every pixel.
inline QRgba64 unpremultiplied16(QRgba64 p, const UnpremultiplyFactors &factors)
{
    const quint16 a = p.alpha();
    if (a == 0xffff || a == 0)
        return p;
    const quint64 factor = factors[a];
    return QRgba64::fromRgba64(quint16((p.red() * factor + 0x80000000) >> 32),
                               quint16((p.green() * factor + 0x80000000) >> 32),
                               quint16((p.blue() * factor + 0x80000000) >> 32), a);
}
