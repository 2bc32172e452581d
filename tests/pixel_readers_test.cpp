#include "stats/pixel_readers.h"

#include "test_support.h"

#include <QRandomGenerator>

#include <vector>

#include <gtest/gtest.h>

namespace {

// The general readings the fast paths stand in for: QColor per pixel, and a
// conversion of the whole image to Format_ARGB32.
std::vector<QRgb> readByQColor(const QImage &image)
{
    std::vector<QRgb> pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            pixels.push_back(image.pixelColor(x, y).rgba());
    return pixels;
}

std::vector<QRgb> readByConversion(const QImage &image)
{
    const QImage converted = image.convertToFormat(QImage::Format_ARGB32);
    std::vector<QRgb> pixels;
    for (int y = 0; y < converted.height(); ++y)
        for (int x = 0; x < converted.width(); ++x)
            pixels.push_back(converted.pixel(x, y));
    return pixels;
}

void expectBothReadingsExact(const QImage &image, const char *what)
{
    ASSERT_FALSE(image.isNull()) << what;
    EXPECT_EQ(readStraightPixels(image, StraightColour::AsQColor), readByQColor(image)) << what;
    EXPECT_EQ(readStraightPixels(image, StraightColour::AsArgb32Conversion), readByConversion(image)) << what;
}

// Every 16-bit value once in each channel: 256 x 256 pixels.
QImage every16BitValue(QImage::Format format)
{
    const QImage::Format fill = format == QImage::Format_Grayscale16 ? format : QImage::Format_RGBA64;
    QImage image(256, 256, fill);
    for (int y = 0; y < 256; ++y) {
        auto *line = reinterpret_cast<quint16 *>(image.scanLine(y));
        for (int x = 0; x < 256; ++x) {
            const quint16 v = quint16(y * 256 + x);
            if (fill == QImage::Format_Grayscale16) {
                line[x] = v;
                continue;
            }
            line[4 * x] = v;
            line[4 * x + 1] = quint16(~v);
            line[4 * x + 2] = quint16(v * 7u);
            line[4 * x + 3] = format == QImage::Format_RGBX64 ? 0xffff : v;
        }
    }
    if (fill != format && !image.reinterpretAsFormat(format))
        return QImage();
    return image;
}

TEST(PixelReaders, EverySixteenBitValueReducesAsQtDoes)
{
    for (const QImage::Format format : {QImage::Format_Grayscale16, QImage::Format_RGBX64, QImage::Format_RGBA64})
        expectBothReadingsExact(every16BitValue(format), "16-bit");
    for (quint32 v = 0; v < 65536; ++v)
        ASSERT_EQ(reduce16To8(v), QColor(QRgba64::fromRgba64(quint16(v), 0, 0, 0xffff)).red()) << v;
}

// Every alpha with every channel value, valid (c <= a) or not, and the other
// two channels elsewhere so that channels cannot lean on each other.
TEST(PixelReaders, EveryPremultipliedPairUnpremultipliesAsQtDoes)
{
    QImage pairs(256, 256, QImage::Format_ARGB32_Premultiplied);
    for (int a = 0; a < 256; ++a) {
        auto *line = reinterpret_cast<QRgb *>(pairs.scanLine(a));
        for (int c = 0; c < 256; ++c)
            line[c] = qRgba(c, 255 - c, (c * 37) & 0xff, a);
    }
    expectBothReadingsExact(pairs, "ARGB32 premultiplied, all pairs");
    expectBothReadingsExact(randomImage(301, 77, QImage::Format_ARGB32_Premultiplied, 21), "ARGB32 premultiplied");
}

TEST(PixelReaders, SixteenBitPremultipliedMatchesQtAtAnyWidth)
{
    // Qt converts this format with vector code and a scalar tail that round
    // differently, so widths that leave tails of every length are read.
    QRandomGenerator random(5);
    for (const int width : {1, 3, 7, 64, 1021, 4099}) {
        QImage image(width, 9, QImage::Format_RGBA64_Premultiplied);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgba64 *>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const quint16 a = quint16(random.bounded(65536));
                const auto channel = [&] { return quint16(random.bounded(quint32(a) + 1)); };
                line[x] = qRgba64(channel(), channel(), channel(), a);
            }
        }
        expectBothReadingsExact(image, "RGBA64 premultiplied");
    }
}

// The factor table stands in for the division in QRgba64::unpremultiplied().
TEST(PixelReaders, SixteenBitUnpremultiplyMatchesQtForEveryAlpha)
{
    const UnpremultiplyFactors &factors = unpremultiplyFactors16();
    QRandomGenerator random(3);
    for (quint32 a = 0; a < 65536; ++a) {
        const quint16 values[] = {0, 1, quint16(a / 2), quint16(a), 0xffff, quint16(random.bounded(a + 1))};
        for (const quint16 c : values) {
            const QRgba64 p = QRgba64::fromRgba64(c, quint16(a - a / 3), quint16(a / 7), quint16(a));
            ASSERT_EQ(quint64(unpremultiplied16(p, factors)), quint64(p.unpremultiplied())) << a << " " << c;
        }
    }
}

TEST(PixelReaders, PalettesReadAsQtReadsThem)
{
    // A short colour table with translucent entries: indices beyond it are
    // read as Qt reads them, whatever that is.
    QImage indexed(256, 3, QImage::Format_Indexed8);
    indexed.setColorTable({qRgba(10, 20, 30, 255), qRgba(200, 100, 50, 128), qRgba(0, 0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 256; ++x)
            indexed.scanLine(y)[x] = uchar((x + y) & 0xff);
    expectBothReadingsExact(indexed, "Indexed8 with a short table");
    expectBothReadingsExact(randomImage(123, 45, QImage::Format_Indexed8, 8), "Indexed8");

    for (const QImage::Format format : {QImage::Format_Mono, QImage::Format_MonoLSB}) {
        QImage mono = randomImage(77, 13, QImage::Format_Mono, 4).convertToFormat(format);
        mono.setColorTable({qRgba(250, 10, 10, 200), qRgb(10, 250, 10)});
        expectBothReadingsExact(mono, "Mono");
    }
}

TEST(PixelReaders, EightBitFormatsReadTheirBytes)
{
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888,
                                        QImage::Format_Grayscale8, QImage::Format_RGB16, QImage::Format_RGBA8888,
                                        QImage::Format_BGR888, QImage::Format_A2RGB30_Premultiplied})
        expectBothReadingsExact(randomImage(131, 29, format, 17), "8-bit or other");
}

} // namespace
