/*
 * Checks that measuring statistics and scope densities together gives the same numbers as
 * computing them separately, and that splitting the work over two threads changes nothing. Each
 * test runs random images through the formats from decoderFormats(). The first one checks the
 * condition for sharing a sweep: where straightReadingsAgree() says yes, both colour readings must
 * return identical pixels.
 */
#include "measure/pixel_measurement.h"

#include "test_support.h"
#include "tests/support/whole_image.h"

#include <gtest/gtest.h>

namespace {

// Halves counted side by side, on this thread and one of the pool's.
constexpr ThreadBudget kTwoThreads{2, 2};

// One sweep serves both only where both readings see the same pixels.
TEST(PixelMeasurement, SharedSweepOnlyWhereReadingsAgree)
{
    for (const QImage::Format format : decoderFormats()) {
        // Formats whose readings differ are skipped, not expected to differ: the test catches a
        // wrong yes from straightReadingsAgree(), but not a needless no.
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
        // The separate passes are the reference for both rounds of the inner loop, since asking
        // for densities must not alter the statistics.
        const PixelStatistics alone = computePixelStatistics(image);
        const ScopeDensities densities = accumulateScopeDensities(image);
        for (const bool withDensities : {true, false}) {
            const PixelMeasurement m = measurePixels(image, withDensities);
            EXPECT_EQ(m.statistics.histogramR, alone.histogramR) << format;
            EXPECT_EQ(m.statistics.histogramG, alone.histogramG) << format;
            EXPECT_EQ(m.statistics.histogramB, alone.histogramB) << format;
            EXPECT_EQ(m.statistics.alphaPixels, alone.alphaPixels) << format;
            EXPECT_EQ(m.statistics.pixels, alone.pixels) << format;
            // Compared without a tolerance, so the combined path has to arrive at exactly the same
            // mean, not one that is merely close.
            EXPECT_EQ(m.statistics.meanR, alone.meanR) << format;
            EXPECT_EQ(m.statistics.clippedB, alone.clippedB) << format;
            EXPECT_EQ(m.statistics.shadowG, alone.shadowG) << format;
            // Without densities the cells must equal those of a default-constructed
            // ScopeDensities, so a measurement that fills them unasked fails here.
            const ScopeDensities expected = withDensities ? densities : ScopeDensities();
            EXPECT_EQ(m.densities.waveform.cells, expected.waveform.cells) << format;
            EXPECT_EQ(m.densities.vectorscope.cells, expected.vectorscope.cells) << format;
        }
    }
}

// Large enough to be counted in two halves at once where the rows read alone.
TEST(PixelMeasurement, HalvesEqualOneSweep)
{
    for (const QImage::Format format : decoderFormats()) {
        // The odd height cannot split evenly: two halves by rows would be 510 and 511, so a row
        // lost or counted twice at the seam changes the totals.
        const QImage image = randomImage(1031, 1021, format, 12);
        for (const bool withDensities : {true, false}) {
            const PixelMeasurement whole = measurePixels(image, withDensities, inlineThreadBudget());
            const PixelMeasurement halves = measurePixels(image, withDensities, kTwoThreads);
            EXPECT_EQ(halves.statistics.histogramR, whole.statistics.histogramR) << format;
            EXPECT_EQ(halves.statistics.histogramG, whole.statistics.histogramG) << format;
            EXPECT_EQ(halves.statistics.histogramB, whole.statistics.histogramB) << format;
            EXPECT_EQ(halves.statistics.alphaPixels, whole.statistics.alphaPixels) << format;
            // Held against the image's own size, 1052651 pixels, rather than against the single
            // sweep, so a miscount shared by both runs would still show.
            EXPECT_EQ(halves.statistics.pixels, 1031u * 1021u) << format;
            EXPECT_EQ(halves.densities.waveform.cells, whole.densities.waveform.cells) << format;
            EXPECT_EQ(halves.densities.vectorscope.cells, whole.densities.vectorscope.cells) << format;
        }
    }
}

} // namespace
