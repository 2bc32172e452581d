#include "stats/pixel_statistics.h"

#include "stats/pixel_readers.h"

namespace {

quint64 weightedSum(const ChannelHistogram &histogram)
{
    quint64 sum = 0;
    for (int v = 0; v < 256; ++v)
        sum += quint64(v) * histogram[v];
    return sum;
}

double meanOf(const ChannelHistogram &histogram, quint64 pixels)
{
    return double(weightedSum(histogram)) / double(pixels);
}

} // namespace

PixelStatistics computePixelStatistics(const QImage &image)
{
    PixelStatistics stats;
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return stats;

    stats.pixels = quint64(image.width()) * quint64(image.height());
    const bool hasAlpha = image.hasAlphaChannel();
    visitPixels(image, StraightColour::AsQColor, [&stats, hasAlpha](int, const Rgba8 &p) {
        ++stats.histogramR[p.r];
        ++stats.histogramG[p.g];
        ++stats.histogramB[p.b];
        if (hasAlpha && p.a < 255)
            ++stats.alphaPixels;
    });

    // Clipped and shadow counts and the channel sums follow from the bins,
    // so the per-pixel loop only fills histograms.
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
