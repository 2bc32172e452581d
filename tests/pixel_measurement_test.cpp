#include "analysis/pixel_measurement.h"

#include "stats/pixel_readers.h"
#include "test_support.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

const QImage::Format kDecoderFormats[] = {
    QImage::Format_RGB32,     QImage::Format_ARGB32,        QImage::Format_ARGB32_Premultiplied,
    QImage::Format_RGB888,    QImage::Format_Grayscale8,    QImage::Format_Grayscale16,
    QImage::Format_Indexed8,  QImage::Format_Mono,          QImage::Format_RGBX64,
    QImage::Format_RGBA64,    QImage::Format_RGBA64_Premultiplied,
};

std::vector<QRgb> readAll(const QImage &image, StraightColour reading)
{
    std::vector<QRgb> pixels;
    visitPixels(image, reading, [&pixels](int, const Rgba8 &p) { pixels.push_back(qRgba(p.r, p.g, p.b, p.a)); });
    return pixels;
}

// One sweep serves both only where both readings see the same pixels.
TEST(PixelMeasurement, SharedSweepOnlyWhereReadingsAgree)
{
    for (const QImage::Format format : kDecoderFormats) {
        if (!straightReadingsAgree(format))
            continue;
        const QImage image = randomImage(211, 37, format, 2);
        EXPECT_EQ(readAll(image, StraightColour::AsQColor), readAll(image, StraightColour::AsArgb32Conversion))
            << format;
    }
}

TEST(PixelMeasurement, EqualsTheSeparatePasses)
{
    for (const QImage::Format format : kDecoderFormats) {
        const QImage image = randomImage(301, 41, format, 6);
        const PixelStatistics alone = computePixelStatistics(image);
        const ScopeDensities densities = accumulateScopeDensities(image);
        for (const bool withDensities : {true, false}) {
            const PixelMeasurement m = measurePixels(image, withDensities);
            EXPECT_EQ(m.statistics.histogramR, alone.histogramR) << format;
            EXPECT_EQ(m.statistics.histogramG, alone.histogramG) << format;
            EXPECT_EQ(m.statistics.histogramB, alone.histogramB) << format;
            EXPECT_EQ(m.statistics.alphaPixels, alone.alphaPixels) << format;
            EXPECT_EQ(m.statistics.pixels, alone.pixels) << format;
            EXPECT_EQ(m.statistics.meanR, alone.meanR) << format;
            EXPECT_EQ(m.statistics.clippedB, alone.clippedB) << format;
            EXPECT_EQ(m.statistics.shadowG, alone.shadowG) << format;
            const ScopeDensities expected = withDensities ? densities : ScopeDensities();
            EXPECT_EQ(m.densities.waveform.cells, expected.waveform.cells) << format;
            EXPECT_EQ(m.densities.vectorscope.cells, expected.vectorscope.cells) << format;
        }
    }
}

} // namespace
