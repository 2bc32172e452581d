/*
 * Counts a band's pixels into a tally, then derives the final statistics from the tally's 256-bin
 * histograms. The pixel total comes from the caller and is the divisor of all three means, so it
 * must cover the same pixels as the tally. Finishing only reads the tally.
 */
#include "stats/pixel_statistics.h"

#include "stats/statistics_tally.h"

namespace {

quint64 weightedSum(const ChannelHistogram &histogram)
{
    quint64 sum = 0;
    for (int v = 0; v < 256; ++v)
        sum += quint64(v) * histogram[v];
    return sum;
}

// Needs pixels above 0. Two pixels at levels 10 and 20 give 30 / 2 = 15.
double meanOf(const ChannelHistogram &histogram, quint64 pixels)
{
    return double(weightedSum(histogram)) / double(pixels);
}

} // namespace

void countStatistics(const QImage &band, StatisticsTally &tally)
{
    const int width = band.width();
    const int height = band.height();
    withPixelReader(band, StraightColour::AsQColor, [&](auto reader) {
        // Made only once a reader exists, so a null or empty band leaves the tally untouched.
        StatisticsCounter counter(tally, band.hasAlphaChannel());
        for (int y = 0; y < height; ++y) {
            reader.beginRow(y);
            for (int x = 0; x < width; ++x)
                counter.add(reader.pixel(x));
        }
        tally.alphaPixels += counter.translucentPixels();
    });
}

// Clipped and shadow counts and the channel sums follow from the bins, so
// the per-pixel loop only fills histograms.
PixelStatistics finishStatistics(const StatisticsTally &tally, quint64 pixels)
{
    PixelStatistics stats;
    // Dividing by zero would make the means NaN; the zero defaults stand instead.
    if (pixels == 0)
        return stats;
    stats.histogramR = tally.red;
    stats.histogramG = tally.green;
    stats.histogramB = tally.blue;
    stats.pixels = pixels;
    stats.alphaPixels = tally.alphaPixels;
    // Each channel counts alone: a pixel of 255, 0, 0 is in clippedR, shadowG and shadowB.
    stats.clippedR = stats.histogramR[255];
    stats.clippedG = stats.histogramG[255];
    stats.clippedB = stats.histogramB[255];
    stats.shadowR = stats.histogramR[0];
    stats.shadowG = stats.histogramG[0];
    stats.shadowB = stats.histogramB[0];
    stats.meanR = meanOf(stats.histogramR, stats.pixels);
    stats.meanG = meanOf(stats.histogramG, stats.pixels);
    stats.meanB = meanOf(stats.histogramB, stats.pixels);
    return stats;
}
