/*
 * Derives the quality figures from counts already gathered, without touching the image again. The
 * waveform grid is folded into a luma histogram, the channel histograms are used directly, and the
 * vectorscope grid is regrouped by distance from neutral. Percentiles are found by walking counts
 * upwards until they cover the wanted share of the statistics' pixel count, so each histogram and
 * grid must sum to that count.
 */
#include "qc/quality_figures.h"

#include "stats/rounding.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Gives the lowest level at which the running count covers the percentage. With 200 pixels and
// percent 1, needed is 200, so the level holding the second darkest pixel is returned. The result
// is 0 for a total of 0, and also when the counts sum to too little to reach the share.
int percentileLevel(const LevelHistogram &histogram, quint64 total, int percent)
{
    // cumulative / total >= percent / 100, in integers.
    const quint64 needed = quint64(percent) * total;
    quint64 cumulative = 0;
    for (int level = 0; level < 256; ++level) {
        cumulative += histogram[std::size_t(level)];
        if (total > 0 && cumulative * 100 >= needed)
            return level;
    }
    return 0;
}

// Each grid row holds one luma level, row 0 being level 0, so summing across its columns drops the
// horizontal position and leaves the level's count.
LevelHistogram lumaHistogram(const DensityGrid &waveform)
{
    LevelHistogram histogram{};
    for (int level = 0; level < kDensityGridSide; ++level) {
        const quint64 *row = waveform.cells.data() + std::size_t(level) * kDensityGridSide;
        quint64 sum = 0;
        for (int column = 0; column < kDensityGridSide; ++column)
            sum += row[column];
        histogram[std::size_t(level)] = sum;
    }
    return histogram;
}

LumaFigures lumaFigures(const LevelHistogram &histogram, quint64 pixels)
{
    LumaFigures luma;
    luma.histogram = histogram;
    // Summed in integers, so the mean is exact up to the division.
    quint64 weighted = 0;
    for (int level = 0; level < 256; ++level) {
        weighted += quint64(level) * histogram[std::size_t(level)];
        // Both limits are exclusive: levels 16 and 235 themselves count in neither figure.
        if (level < 16)
            luma.below16 += histogram[std::size_t(level)];
        if (level > 235)
            luma.above235 += histogram[std::size_t(level)];
    }
    luma.mean = pixels > 0 ? roundedTo(double(weighted) / double(pixels), 10.0) : 0.0;
    luma.p01 = percentileLevel(histogram, pixels, 1);
    luma.p05 = percentileLevel(histogram, pixels, 5);
    luma.p50 = percentileLevel(histogram, pixels, 50);
    luma.p95 = percentileLevel(histogram, pixels, 95);
    luma.p99 = percentileLevel(histogram, pixels, 99);
    return luma;
}

ChannelFigures channelFigures(const ChannelHistogram &histogram, quint64 pixels)
{
    ChannelFigures figures;
    const auto present = [](quint64 count) { return count > 0; };
    const auto first = std::find_if(histogram.begin(), histogram.end(), present);
    // A channel without counts keeps the default figures; going on would dereference the end
    // iterator.
    if (first == histogram.end())
        return figures;
    const auto last = std::find_if(histogram.rbegin(), histogram.rend(), present);
    figures.min = int(first - histogram.begin());
    // The distance from a reverse iterator to rend() is the bin's index plus one: for a highest
    // filled bin of 200 it is 201, hence the subtraction.
    figures.max = int(histogram.rend() - last) - 1;
    figures.p01 = percentileLevel(histogram, pixels, 1);
    figures.p99 = percentileLevel(histogram, pixels, 99);
    return figures;
}

// A cell's centre lies (2 x cell - 255) / 510 from neutral along each axis,
// an odd number of 1/510 steps, so its squared distance in those steps is
// 8k + 2 for a whole k (an odd square is 1 more than a multiple of 8). The
// pixels are counted by k, from 0 (the four cells around neutral) to
// (2 x 255^2 - 2) / 8 (the corners), and the percentile walks those counts
// in order.
ChromaFigures chromaFigures(const DensityGrid &vectorscope, quint64 pixels)
{
    ChromaFigures chroma;
    // Returns before the mean divides by the pixel count.
    if (pixels == 0)
        return chroma;
    constexpr int kMostStep = (2 * 255 * 255 - 2) / 8;
    std::vector<quint64> byDistance(std::size_t(kMostStep) + 1, 0);
    for (int row = 0; row < kDensityGridSide; ++row) {
        const int cr = 2 * row - 255;
        const quint64 *cells = vectorscope.cells.data() + std::size_t(row) * kDensityGridSide;
        for (int column = 0; column < kDensityGridSide; ++column) {
            const int cb = 2 * column - 255;
            // The shift drops the remainder 2 and leaves k. The corner at row and column 255 gives
            // 130050 >> 3 = 16256, which is kMostStep, the last slot.
            byDistance[std::size_t((cb * cb + cr * cr) >> 3)] += cells[column];
        }
    }
    // Turns k back into the distance: step 0 gives sqrt(2) / 510, about 0.0028, and the corners
    // about 0.7071.
    const auto distance = [](int step) { return std::sqrt(double(8 * step + 2)) / 510.0; };
    const quint64 needed = 99 * pixels;
    quint64 cumulative = 0;
    double weighted = 0.0;
    bool reached = false;
    for (int step = 0; step <= kMostStep; ++step) {
        const quint64 count = byDistance[std::size_t(step)];
        if (count == 0)
            continue;
        weighted += double(count) * distance(step);
        cumulative += count;
        // Only the first step to reach the share sets p99, but the loop runs on because the mean
        // needs every step. With 985 of 1000 pixels at step 0, 98500 falls short of 99000, so p99
        // comes from a later step.
        if (!reached && cumulative * 100 >= needed) {
            chroma.p99 = roundedTo(distance(step), 10000.0);
            reached = true;
        }
    }
    chroma.mean = roundedTo(weighted / double(pixels), 10000.0);
    return chroma;
}

QualityFigures qualityFigures(QSize displayedSize, const PixelStatistics &statistics, const ScopeDensities &densities,
                              const ExtremePixels &extremes)
{
    QualityFigures figures;
    figures.size = displayedSize;
    figures.pixels = statistics.pixels;
    figures.luma = lumaFigures(lumaHistogram(densities.waveform), statistics.pixels);
    figures.red = channelFigures(statistics.histogramR, statistics.pixels);
    figures.green = channelFigures(statistics.histogramG, statistics.pixels);
    figures.blue = channelFigures(statistics.histogramB, statistics.pixels);
    figures.extremes = extremes;
    figures.chroma = chromaFigures(densities.vectorscope, statistics.pixels);
    return figures;
}
