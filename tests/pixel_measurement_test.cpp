#include "analysis/pixel_measurement.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace {

// One sweep serves both only where both readings see the same pixels.
TEST(PixelMeasurement, SharedSweepOnlyWhereReadingsAgree)
{
    for (const QImage::Format format : decoderFormats()) {
        if (!straightReadingsAgree(format))
            continue;
        const QImage image = randomImage(211, 37, format, 2);
        EXPECT_EQ(readStraightPixels(image, StraightColour::AsQColor), readStraightPixels(image, StraightColour::AsArgb32Conversion))
            << format;
    }
}

TEST(PixelMeasurement, EqualsTheSeparatePasses)
{
    for (const QImage::Format format : decoderFormats()) {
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
