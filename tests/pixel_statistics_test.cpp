/*
 * Checks computePixelStatistics by comparing its record with one obtained another way, or with
 * counts worked out by hand. For ordinary formats the other record comes from a slow walk over
 * QColor values; for floating-point pixels outside 0..1 it comes from running the same function on
 * an 8-bit conversion, because QColor reads those pixels differently. Random images use a fixed
 * seed, so a failure repeats on the next run. Records are compared field by field and exactly, the
 * floating-point means included.
 */
#include "stats/pixel_statistics.h"

#include "test_support.h"
#include "tests/support/whole_image.h"

#include <QRandomGenerator>
#include <QtGui/qrgbafloat.h>

#include <iterator>
#include <limits>

#include <gtest/gtest.h>

namespace {

// The plainest possible reading: one QColor per pixel.
PixelStatistics referenceStatistics(const QImage &image)
{
    PixelStatistics s;
    // Integer sums stay exact, and the only rounding is in the one division per channel at the
    // end. That is what lets the means be compared with == instead of a tolerance.
    quint64 sums[3] = {};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ++s.histogramR[c.red()];
            ++s.histogramG[c.green()];
            ++s.histogramB[c.blue()];
            sums[0] += c.red();
            sums[1] += c.green();
            sums[2] += c.blue();
            s.clippedR += c.red() == 255;
            s.clippedG += c.green() == 255;
            s.clippedB += c.blue() == 255;
            s.shadowR += c.red() == 0;
            s.shadowG += c.green() == 0;
            s.shadowB += c.blue() == 0;
            // Formats without an alpha channel never count here, whatever alpha the QColor
            // reports. In the others alpha 254 counts and 255 does not.
            s.alphaPixels += image.hasAlphaChannel() && c.alpha() < 255;
            ++s.pixels;
        }
    // An image without pixels skips the division: 0.0 / 0.0 is NaN, which compares unequal even to
    // itself and would fail any comparison of the means.
    if (s.pixels) {
        s.meanR = double(sums[0]) / double(s.pixels);
        s.meanG = double(sums[1]) / double(s.pixels);
        s.meanB = double(sums[2]) / double(s.pixels);
    }
    return s;
}

void expectSameStatistics(const PixelStatistics &a, const PixelStatistics &b, const char *what)
{
    EXPECT_EQ(a.histogramR, b.histogramR) << what;
    EXPECT_EQ(a.histogramG, b.histogramG) << what;
    EXPECT_EQ(a.histogramB, b.histogramB) << what;
    EXPECT_EQ(a.pixels, b.pixels) << what;
    EXPECT_EQ(a.alphaPixels, b.alphaPixels) << what;
    EXPECT_EQ(a.clippedR, b.clippedR) << what;
    EXPECT_EQ(a.clippedG, b.clippedG) << what;
    EXPECT_EQ(a.clippedB, b.clippedB) << what;
    EXPECT_EQ(a.shadowR, b.shadowR) << what;
    EXPECT_EQ(a.shadowG, b.shadowG) << what;
    EXPECT_EQ(a.shadowB, b.shadowB) << what;
    EXPECT_EQ(a.meanR, b.meanR) << what;
    EXPECT_EQ(a.meanG, b.meanG) << what;
    EXPECT_EQ(a.meanB, b.meanB) << what;
}

// 16-bit formats get random 16-bit channels, so that the reduction to 8 bits
// is exercised on every value, not only on multiples of 257.
QImage random64Image(int width, int height, QImage::Format format, quint32 seed)
{
    QRandomGenerator random(seed);
    // Random colour channels could exceed a random alpha, which a premultiplied pixel must not
    // have. That format is therefore filled as straight RGBA64 and premultiplied by the conversion
    // at the end; for the other formats that conversion changes nothing.
    const QImage::Format fillFormat =
        format == QImage::Format_RGBA64_Premultiplied ? QImage::Format_RGBA64 : format;
    QImage image(width, height, fillFormat);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint16 *>(image.scanLine(y));
        const int channels = fillFormat == QImage::Format_Grayscale16 ? 1 : 4;
        for (int i = 0; i < width * channels; ++i)
            line[i] = quint16(random.generate());
        // RGBX64 still stores a fourth channel and requires it to be fully opaque, so the random
        // value written there is replaced.
        if (fillFormat == QImage::Format_RGBX64)
            for (int x = 0; x < width; ++x)
                line[4 * x + 3] = 0xffff;
    }
    return image.convertToFormat(format);
}

TEST(PixelStatistics, EveryDecoderFormatMatchesThePerPixelColours)
{
    struct Case
    {
        const char *name;
        QImage::Format format;
        bool sixteenBit;
    };
    const Case cases[] = {
        {"RGB32", QImage::Format_RGB32, false},
        {"ARGB32", QImage::Format_ARGB32, false},
        {"ARGB32 premultiplied", QImage::Format_ARGB32_Premultiplied, false},
        {"RGB888", QImage::Format_RGB888, false},
        {"Grayscale8", QImage::Format_Grayscale8, false},
        {"Indexed8", QImage::Format_Indexed8, false},
        {"Mono", QImage::Format_Mono, false},
        {"Grayscale16", QImage::Format_Grayscale16, true},
        {"RGBX64", QImage::Format_RGBX64, true},
        {"RGBA64", QImage::Format_RGBA64, true},
        {"RGBA64 premultiplied", QImage::Format_RGBA64_Premultiplied, true},
    };
    // Odd widths leave spare bytes at the end of 24-bit and 8-bit scan lines.
    for (const Case &c : cases) {
        // At width 37 an RGB888 row uses 111 of 112 bytes and a Grayscale8 row 37 of 40, since
        // QImage aligns scan lines to 4 bytes; reading the spare bytes as pixels would spoil the
        // counts. At width 256 both fill their rows exactly.
        for (const QSize size : {QSize(1, 1), QSize(37, 23), QSize(256, 64)}) {
            const QImage image = c.sixteenBit ? random64Image(size.width(), size.height(), c.format, 7)
                                              : randomImage(size.width(), size.height(), c.format, 7);
            ASSERT_EQ(image.format(), c.format) << c.name;
            expectSameStatistics(computePixelStatistics(image), referenceStatistics(image), c.name);
        }
    }
}

TEST(PixelStatistics, SinglePixelsCountAsExpected)
{
    const PixelStatistics white = computePixelStatistics(solidImage(1, 1, Qt::white));
    EXPECT_EQ(white.pixels, 1u);
    EXPECT_EQ(white.histogramR[255], 1u);
    EXPECT_EQ(white.histogramG[255], 1u);
    EXPECT_EQ(white.histogramB[255], 1u);
    EXPECT_EQ(white.clippedR + white.clippedG + white.clippedB, 3u);
    EXPECT_EQ(white.shadowR + white.shadowG + white.shadowB, 0u);
    EXPECT_EQ(white.alphaPixels, 0u);
    EXPECT_EQ(white.meanR, 255.0);

    const PixelStatistics black = computePixelStatistics(solidImage(1, 1, Qt::black, QImage::Format_RGB888));
    EXPECT_EQ(black.histogramB[0], 1u);
    EXPECT_EQ(black.shadowR + black.shadowG + black.shadowB, 3u);
    EXPECT_EQ(black.clippedR + black.clippedG + black.clippedB, 0u);
    EXPECT_EQ(black.meanG, 0.0);

    // One pixel with a channel at each end and one between: 255 counts as clipped, 0 as shadow,
    // and 128 as neither.
    const PixelStatistics mixed = computePixelStatistics(solidImage(1, 1, QColor(255, 0, 128)));
    EXPECT_EQ(mixed.clippedR, 1u);
    EXPECT_EQ(mixed.shadowG, 1u);
    EXPECT_EQ(mixed.clippedB + mixed.shadowB, 0u);
}

TEST(PixelStatistics, MeansAreUnrounded)
{
    // Red is (0 + 255) / 2 = 127.5 and blue (1 + 0) / 2 = 0.5. Halves are exact in a double, so
    // plain equality holds, and a mean rounded to a whole level would fail.
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(0, 10, 1));
    image.setPixel(1, 0, qRgb(255, 10, 0));
    const PixelStatistics stats = computePixelStatistics(image);
    EXPECT_EQ(stats.meanR, 127.5);
    EXPECT_EQ(stats.meanG, 10.0);
    EXPECT_EQ(stats.meanB, 0.5);
}

TEST(PixelStatistics, AlphaCountsButNeverWeights)
{
    // Alpha 254 and 0 make two alpha pixels. Red 255 still counts as clipped in all three, the
    // fully transparent one included, because straight colours are taken as stored.
    QImage straight(3, 1, QImage::Format_ARGB32);
    straight.setPixel(0, 0, qRgba(255, 0, 0, 254));
    straight.setPixel(1, 0, qRgba(255, 0, 0, 255));
    straight.setPixel(2, 0, qRgba(255, 0, 0, 0));
    const PixelStatistics s = computePixelStatistics(straight);
    EXPECT_EQ(s.alphaPixels, 2u);
    EXPECT_EQ(s.clippedR, 3u);
    EXPECT_EQ(s.shadowG, 3u);

    // Premultiplied pixels are counted un-premultiplied; transparent ones as black.
    QImage premultiplied(3, 1, QImage::Format_ARGB32_Premultiplied);
    premultiplied.setPixel(0, 0, qRgba(200, 100, 50, 255));
    // setPixel stores the premultiplied words as given. Red 100 at alpha 128 reads back as 100 *
    // 255 / 128 = 199.2, hence bin 199; the opaque 200 stays in bin 200.
    premultiplied.setPixel(1, 0, qRgba(100, 50, 0, 128));
    premultiplied.setPixel(2, 0, qRgba(0, 0, 0, 0));
    const PixelStatistics p = computePixelStatistics(premultiplied);
    EXPECT_EQ(p.alphaPixels, 2u);
    EXPECT_EQ(p.histogramR[200], 1u);
    EXPECT_EQ(p.histogramR[199], 1u) << "100 / 128 un-premultiplied";
    EXPECT_EQ(p.histogramR[0], 1u);

    EXPECT_EQ(computePixelStatistics(solidImage(4, 4, QColor(1, 2, 3), QImage::Format_Grayscale8)).alphaPixels, 0u);
}

TEST(PixelStatistics, GreyLevelsLandInAllThreeHistograms)
{
    const PixelStatistics s = computePixelStatistics(solidImage(5, 2, QColor(90, 90, 90), QImage::Format_Grayscale8));
    EXPECT_EQ(s.histogramR[90], 10u);
    EXPECT_EQ(s.histogramG[90], 10u);
    EXPECT_EQ(s.histogramB[90], 10u);
}

TEST(PixelStatistics, NullImageGivesTheZeroRecord)
{
    const PixelStatistics s = computePixelStatistics(QImage());
    expectSameStatistics(s, PixelStatistics{}, "null image");
}

} // namespace

namespace {

// Floating-point components outside 0..1: QColor refuses them (an invalid
// colour, which reads as opaque black), Qt's conversion clamps them.
const float kOutOfRange[] = {1.0000001f, 2.0f, -0.25f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};

// FloatPixel must match the layout of the format, since scan lines are reinterpreted as arrays of
// it: QRgbaFloat32 for the 32FPx4 formats, QRgbaFloat16 for the 16FPx4 ones.
template <typename FloatPixel>
QImage floatPixelsOutOfRange(QImage::Format format)
{
    // Every out-of-range value in every component, the others in range.
    const int count = int(std::size(kOutOfRange));
    // One column per out-of-range value and one row per component, red to alpha: 6 * 4 = 24
    // pixels.
    QImage image(count, 4, format);
    for (int component = 0; component < 4; ++component) {
        auto *line = reinterpret_cast<FloatPixel *>(image.scanLine(component));
        for (int i = 0; i < count; ++i) {
            float values[4] = {0.5f, 0.25f, 0.75f, 1.0f};
            values[component] = kOutOfRange[i];
            using Component = decltype(FloatPixel::r);
            // The cast to half precision rounds 1.0000001 to exactly 1, as the next half above 1
            // is about 1.001; the other five values stay out of range there.
            line[i] = FloatPixel{Component(values[0]), Component(values[1]), Component(values[2]),
                                 Component(values[3])};
        }
    }
    return image;
}

} // namespace

// The statistics read such a pixel as the conversion does, which is how the
// scopes read it, so the two always agree; in particular grey with an alpha
// a hair above 1 is grey, not black.
TEST(PixelStatistics, FloatPixelsOutsideTheUnitRangeReadAsQtConvertsThem)
{
    const QImage images[] = {
        floatPixelsOutOfRange<QRgbaFloat32>(QImage::Format_RGBA32FPx4),
        floatPixelsOutOfRange<QRgbaFloat32>(QImage::Format_RGBA32FPx4_Premultiplied),
        floatPixelsOutOfRange<QRgbaFloat32>(QImage::Format_RGBX32FPx4),
        floatPixelsOutOfRange<QRgbaFloat16>(QImage::Format_RGBA16FPx4),
        floatPixelsOutOfRange<QRgbaFloat16>(QImage::Format_RGBA16FPx4_Premultiplied),
        floatPixelsOutOfRange<QRgbaFloat16>(QImage::Format_RGBX16FPx4),
    };
    for (const QImage &image : images) {
        SCOPED_TRACE(int(image.format()));
        // The 8-bit copy keeps an alpha channel only where the source has one, so the alpha counts
        // can agree too. referenceStatistics would not do here, because it reads through QColor.
        const QImage converted =
            image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        expectSameStatistics(computePixelStatistics(image), computePixelStatistics(converted), "out of range");
    }

    QImage grey(2, 2, QImage::Format_RGBA32FPx4);
    grey.fill(Qt::black);
    for (int y = 0; y < 2; ++y) {
        auto *line = reinterpret_cast<QRgbaFloat32 *>(grey.scanLine(y));
        // The left column has alpha a hair above 1, the right exactly 1, and both must read alike:
        // 0.5 * 255 = 127.5 rounds to level 128 in all four pixels, and alpha clamps to 255, so
        // none counts as translucent.
        line[0] = QRgbaFloat32{0.5f, 0.5f, 0.5f, 1.0000001f};
        line[1] = QRgbaFloat32{0.5f, 0.5f, 0.5f, 1.0f};
    }
    const PixelStatistics stats = computePixelStatistics(grey);
    EXPECT_EQ(stats.histogramR[128], 4u);
    EXPECT_EQ(stats.shadowR, 0u);
    EXPECT_EQ(stats.alphaPixels, 0u);
}
