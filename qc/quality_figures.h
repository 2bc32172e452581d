#pragma once

#include "common/source_description.h"
#include "qc/deep_tally.h"
#include "qc/visible_tally.h"
#include "scopes/scope_densities.h"
#include "stats/pixel_statistics.h"
#include "stats/quality_tally.h"

#include <QSize>

#include <array>
#include <optional>

// Luma as the waveform counts it, over the visible picture: each pixel's
// level is its waveform row. The counts are whole pixels.
struct LumaFigures
{
    LevelHistogram histogram{};
    double mean = 0.0; // rounded to a tenth
    int p01 = 0;
    int p05 = 0;
    int p50 = 0;
    int p95 = 0;
    int p99 = 0;
    quint64 below16 = 0;
    quint64 above235 = 0;
};

struct ChannelFigures
{
    int min = 0;
    int max = 0;
    int p01 = 0;
    int p99 = 0;
};

// The distance of each pixel's vectorscope cell from neutral, sqrt(Cb^2 +
// Cr^2), at the cell's centre; rounded to four decimals.
struct ChromaFigures
{
    double mean = 0.0;
    double p99 = 0.0;
};

// A picture of more than 8 bits a channel on its own scale.
struct DeepFigures
{
    struct Channel
    {
        int min = 0;
        int max = 0;
        double mean = 0.0; // rounded to two decimals
    };
    int bits = 16;
    std::array<Channel, 3> channels{}; // red, green, blue
    int lumaP01 = 0;
    int lumaP50 = 0;
    int lumaP99 = 0;
    double lumaMean = 0.0; // rounded to two decimals
};

// What quality control asks of one measured image, beyond the result
// document: what the file says it is, and the figures of the picture a
// viewer sees, all from the statistics, the density grids and the quality
// counts of the same sweep.
struct QualityFigures
{
    QSize size; // as displayed
    quint64 pixels = 0;
    quint64 visiblePixels = 0;
    SourceDescription source;
    std::optional<int> effectiveBits;
    LumaFigures luma;
    ChannelFigures red;
    ChannelFigures green;
    ChannelFigures blue;
    ExtremePixels extremes; // whole visible pixels
    ChromaFigures chroma;
    std::optional<DeepFigures> deep;
};

// The counts of one measured image for its figures: with alpha, what its
// pixels that are not opaque take from the plain counts; the deep counts of
// a 16-bit one.
struct QualityCounts
{
    const PixelStatistics &statistics;
    const ScopeDensities &densities;
    const ExtremePixels &extremes;
    const std::optional<VisibleDeltas> &visible;
    const std::optional<DeepCounts> &deep;
};

QualityFigures qualityFigures(QSize displayedSize, const QualityCounts &counts, const SourceDescription &source);

// The visible counts: the statistics, the densities and the extremes, every
// pixel weighed as opaque, less what the deltas take.
VisibleCounts visibleCounts(const PixelStatistics &statistics, const ScopeDensities &densities,
                            const ExtremePixels &extremes, const VisibleDeltas *deltas);

// The smallest level whose cumulative weight reaches at least percent % of
// total; 0 when total is 0.
template <typename Weights>
int percentileLevel(const Weights &weights, quint64 total, int percent)
{
    // cumulative / total >= percent / 100, in integers.
    const quint64 needed = quint64(percent) * total;
    quint64 cumulative = 0;
    for (std::size_t level = 0; level < weights.size(); ++level) {
        cumulative += weights[level];
        if (total > 0 && cumulative * 100 >= needed)
            return int(level);
    }
    return 0;
}

// The waveform grid summed over its columns: the pixels at each luma level.
LevelHistogram lumaHistogram(const DensityGrid &waveform);

// From counts weighed as VisibleCounts weighs them, of this total weight.
LumaFigures lumaFigures(const LevelHistogram &weighed, quint64 weight);
ChannelFigures channelFigures(const LevelHistogram &weighed, quint64 weight);
ChromaFigures chromaFigures(const std::vector<quint64> &weighedCells, quint64 weight);
DeepFigures deepFigures(const DeepCounts &counts);
