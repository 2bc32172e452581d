/*
 * Turns the raw counts of an image into the figures of its quality document. qualityFigures first
 * has visibleCounts bring the whole-pixel counts to weight units, 255 for an opaque pixel, and
 * apply the signed corrections for alpha. The luma, channel and chroma figures are then worked out
 * against that one total weight, and wholePixels leads back to pixels. The deep figures come from
 * the 16-bit counts, which are weighed already. The scope densities must have been counted, since
 * luma and chroma are read from them.
 */
#include "qc/quality_figures.h"

#include "qc/sample_depth.h"
#include "stats/rounding.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Each row of the waveform is one luma level, so adding up its columns drops the horizontal
// position and leaves how much fell on that level.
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

namespace {

template <typename Weights>
double meanLevel(const Weights &weights, quint64 total)
{
    // Summed in integers, so no rounding builds up along the way. Even at level 65535 and weight
    // 255 a pixel, there is room for about 10^12 pixels.
    quint64 weighted = 0;
    for (std::size_t level = 0; level < weights.size(); ++level)
        weighted += quint64(level) * weights[level];
    return total > 0 ? double(weighted) / double(total) : 0.0;
}

} // namespace

LumaFigures lumaFigures(const LevelHistogram &weighed, quint64 weight)
{
    LumaFigures luma;
    // Gathered as weight and turned into pixels once at the end: rounding each level's share on
    // its own would add up the errors.
    quint64 below16 = 0;
    quint64 above235 = 0;
    for (int level = 0; level < 256; ++level) {
        const quint64 w = weighed[std::size_t(level)];
        luma.histogram[std::size_t(level)] = wholePixels(w);
        // Both limits are exclusive: levels 16 and 235 themselves are in neither count.
        below16 += level < 16 ? w : 0;
        above235 += level > 235 ? w : 0;
    }
    luma.below16 = wholePixels(below16);
    luma.above235 = wholePixels(above235);
    luma.mean = roundedTo(meanLevel(weighed, weight), 10.0);
    luma.p01 = percentileLevel(weighed, weight, 1);
    luma.p05 = percentileLevel(weighed, weight, 5);
    luma.p50 = percentileLevel(weighed, weight, 50);
    luma.p95 = percentileLevel(weighed, weight, 95);
    luma.p99 = percentileLevel(weighed, weight, 99);
    return luma;
}

ChannelFigures channelFigures(const LevelHistogram &weighed, quint64 weight)
{
    ChannelFigures figures;
    const auto present = [](quint64 count) { return count > 0; };
    const auto first = std::find_if(weighed.begin(), weighed.end(), present);
    // With nothing visible there is no first level and the figures keep their defaults; past this
    // point the reverse search is sure to find one.
    if (first == weighed.end())
        return figures;
    const auto last = std::find_if(weighed.rbegin(), weighed.rend(), present);
    figures.min = int(first - weighed.begin());
    // The distance to rend counts the levels up to and including the last one present: with 200
    // the highest it is 201, and less 1 gives 200.
    figures.max = int(weighed.rend() - last) - 1;
    figures.p01 = percentileLevel(weighed, weight, 1);
    figures.p99 = percentileLevel(weighed, weight, 99);
    return figures;
}

// A cell's centre lies (2 x cell - 255) / 510 from neutral along each axis,
// an odd number of 1/510 steps, so its squared distance in those steps is
// 8k + 2 for a whole k (an odd square is 1 more than a multiple of 8). The
// weights are gathered by k, from 0 (the four cells around neutral) to
// (2 x 255^2 - 2) / 8 (the corners), and the percentile walks them in order.
ChromaFigures chromaFigures(const std::vector<quint64> &weighedCells, quint64 weight)
{
    ChromaFigures chroma;
    // The size is checked because the cells are read through a bare pointer below.
    if (weight == 0 || weighedCells.size() != std::size_t(kDensityGridCells))
        return chroma;
    constexpr int kMostStep = (2 * 255 * 255 - 2) / 8;
    std::vector<quint64> byDistance(std::size_t(kMostStep) + 1, 0);
    for (int row = 0; row < kDensityGridSide; ++row) {
        const int cr = 2 * row - 255;
        const quint64 *cells = weighedCells.data() + std::size_t(row) * kDensityGridSide;
        for (int column = 0; column < kDensityGridSide; ++column) {
            const int cb = 2 * column - 255;
            // The shift drops the constant 2 and divides by 8: cb = 1 and cr = 3 give 10, so k =
            // 1; a corner gives 130050, so k = 16256, the last slot.
            byDistance[std::size_t((cb * cb + cr * cr) >> 3)] += cells[column];
        }
    }
    const auto distance = [](int step) { return std::sqrt(double(8 * step + 2)) / 510.0; };
    const quint64 needed = 99 * weight;
    quint64 cumulative = 0;
    double weighted = 0.0;
    bool reached = false;
    for (int step = 0; step <= kMostStep; ++step) {
        const quint64 count = byDistance[std::size_t(step)];
        if (count == 0)
            continue;
        weighted += double(count) * distance(step);
        cumulative += count;
        // Compared in integers, scaled by 100: of a weight of 1000, the step that brings the total
        // to 990 is the 99th percentile. The flag keeps that first step while the loop runs on for
        // the mean.
        if (!reached && cumulative * 100 >= needed) {
            chroma.p99 = roundedTo(distance(step), 10000.0);
            reached = true;
        }
    }
    chroma.mean = roundedTo(weighted / double(weight), 10000.0);
    return chroma;
}

DeepFigures deepFigures(const DeepCounts &counts)
{
    DeepFigures deep;
    // Without weight, min and max still hold their starting values, 65535 and 0, which describe no
    // pixel.
    if (counts.weight == 0)
        return deep;
    for (std::size_t c = 0; c < 3; ++c)
        deep.channels[c] = {counts.min[c], counts.max[c],
                            roundedTo(double(counts.sums[c]) / double(counts.weight), 100.0)};
    deep.lumaP01 = percentileLevel(counts.luma, counts.weight, 1);
    deep.lumaP50 = percentileLevel(counts.luma, counts.weight, 50);
    deep.lumaP99 = percentileLevel(counts.luma, counts.weight, 99);
    deep.lumaMean = roundedTo(meanLevel(counts.luma, counts.weight), 100.0);
    return deep;
}

namespace {

quint64 corrected(quint64 count, const qint64 *delta)
{
    // Ten pixels, one of them with alpha 100, need a delta of -155: 2550 - 155 = 2395. The sum is
    // signed until the end; a delta that took off more than the count holds would wrap round to a
    // huge weight.
    return quint64(qint64(count * kOpaqueWeight) + (delta ? *delta : 0));
}

} // namespace

VisibleCounts visibleCounts(const PixelStatistics &statistics, const ScopeDensities &densities,
                            const ExtremePixels &extremes, const VisibleDeltas *deltas)
{
    VisibleCounts counts;
    const LevelHistogram luma = lumaHistogram(densities.waveform);
    const auto at = [deltas](const std::array<qint64, 256> VisibleDeltas::*member, std::size_t level) {
        return deltas ? &((*deltas).*member)[level] : nullptr;
    };
    for (std::size_t level = 0; level < 256; ++level) {
        counts.luma[level] = corrected(luma[level], at(&VisibleDeltas::luma, level));
        counts.red[level] = corrected(statistics.histogramR[level], at(&VisibleDeltas::red, level));
        counts.green[level] = corrected(statistics.histogramG[level], at(&VisibleDeltas::green, level));
        counts.blue[level] = corrected(statistics.histogramB[level], at(&VisibleDeltas::blue, level));
    }
    for (std::size_t cell = 0; cell < counts.chroma.size(); ++cell)
        counts.chroma[cell] =
            corrected(densities.vectorscope.cells[cell], deltas ? &deltas->chroma[cell] : nullptr);
    counts.all255 = corrected(extremes.all255, deltas ? &deltas->all255 : nullptr);
    counts.all0 = corrected(extremes.all0, deltas ? &deltas->all0 : nullptr);
    counts.weight = corrected(statistics.pixels, deltas ? &deltas->weight : nullptr);
    return counts;
}

namespace {

// The values the colour samples of the file hold, from the 16-bit counts
// where there are any, else from the 8-bit statistics; none where the file
// stores more bits than the decoded picture holds, or floats, or inks, or
// palette indices, whose depth says how many colours there may be, not how
// finely each is told.
std::optional<int> sourceEffectiveBits(const SourceDescription &source, const PixelStatistics &statistics,
                                       const std::optional<DeepCounts> &deep)
{
    if (source.floatSamples || source.channels == QLatin1String("cmyk") ||
        source.channels == QLatin1String("palette") || source.bitsPerChannel <= 0)
        return std::nullopt;
    // Deep counts answer for a 16-bit file alone; with another stored depth the bits found would
    // be those of the decoded samples, not the file's.
    if (deep) {
        if (source.bitsPerChannel != 16)
            return std::nullopt;
        return effectiveBits(deep->depth, 16);
    }
    // A depth that 8 bits hold by repeating its bits; a 16-bit BMP's five
    // bits are widened by Qt otherwise.
    if (source.bitsPerChannel != 1 && source.bitsPerChannel != 2 && source.bitsPerChannel != 4 &&
        source.bitsPerChannel != 8)
        return std::nullopt;
    // Each value is listed once, in rising order, whichever channel holds it and however often.
    // The statistics are used without the alpha corrections.
    std::vector<quint32> values;
    for (std::size_t v = 0; v < 256; ++v)
        if (statistics.histogramR[v] + statistics.histogramG[v] + statistics.histogramB[v] > 0)
            values.push_back(quint32(v));
    return effectiveBits(values, 8);
}

} // namespace

QualityFigures qualityFigures(QSize displayedSize, const QualityCounts &counts, const SourceDescription &source)
{
    const VisibleCounts visible = visibleCounts(counts.statistics, counts.densities, counts.extremes,
                                                counts.visible ? &*counts.visible : nullptr);
    QualityFigures figures;
    figures.size = displayedSize;
    // All pixels, whatever their alpha, while visiblePixels is weighed: 1000 pixels of alpha 51
    // weigh 51000 and make 200 visible ones.
    figures.pixels = counts.statistics.pixels;
    figures.visiblePixels = wholePixels(visible.weight);
    figures.source = source;
    figures.effectiveBits = sourceEffectiveBits(source, counts.statistics, counts.deep);
    figures.luma = lumaFigures(visible.luma, visible.weight);
    figures.red = channelFigures(visible.red, visible.weight);
    figures.green = channelFigures(visible.green, visible.weight);
    figures.blue = channelFigures(visible.blue, visible.weight);
    figures.extremes = {wholePixels(visible.all255), wholePixels(visible.all0)};
    figures.chroma = chromaFigures(visible.chroma, visible.weight);
    // A float file, or one of another depth, gets no deep figures even when deep counts were
    // taken.
    if (counts.deep && source.bitsPerChannel == 16 && !source.floatSamples)
        figures.deep = deepFigures(*counts.deep);
    return figures;
}
