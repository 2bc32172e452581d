#pragma once

#include "scopes/scope_densities.h"
#include "stats/pixel_statistics.h"
#include "stats/quality_tally.h"

#include <QSize>

#include <array>

using LevelHistogram = std::array<quint64, 256>;

// Luma as the waveform counts it: each pixel's level is its waveform row.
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

// What quality control asks of one measured image, beyond the result
// document: all of it follows from the statistics, the density grids and
// the extreme pixels of the same sweep.
struct QualityFigures
{
    QSize size; // as displayed
    quint64 pixels = 0;
    LumaFigures luma;
    ChannelFigures red;
    ChannelFigures green;
    ChannelFigures blue;
    ExtremePixels extremes;
    ChromaFigures chroma;
};

QualityFigures qualityFigures(QSize displayedSize, const PixelStatistics &statistics, const ScopeDensities &densities,
                              const ExtremePixels &extremes);

// The smallest level whose cumulative count reaches at least percent % of
// total; 0 when total is 0.
int percentileLevel(const LevelHistogram &histogram, quint64 total, int percent);

// The waveform grid summed over its columns: the pixels at each luma level.
LevelHistogram lumaHistogram(const DensityGrid &waveform);

LumaFigures lumaFigures(const LevelHistogram &histogram, quint64 pixels);
ChannelFigures channelFigures(const ChannelHistogram &histogram, quint64 pixels);
ChromaFigures chromaFigures(const DensityGrid &vectorscope, quint64 pixels);
