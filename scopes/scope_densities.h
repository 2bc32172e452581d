#pragma once

#include "scopes/density_grid.h"
#include "stats/statistics_tally.h"

#include <QImage>

// waveform: luma level (row) against horizontal position (column).
// vectorscope: Cr (row) against Cb (column), both from -0.5 to +0.5.
struct ScopeDensities
{
    DensityGrid waveform;
    DensityGrid vectorscope;
};

// Fills both grids from the decoded image, whatever its format. Each grid's
// cells sum to the image's pixel count; a null or empty image leaves both at 0.
ScopeDensities accumulateScopeDensities(const QImage &image);

// The same, and counts the statistics of the same sweep into tally. Only for
// formats whose two straight readings agree (straightReadingsAgree): there the
// statistics see exactly the pixels that computePixelStatistics would.
ScopeDensities accumulateScopeDensitiesAndStatistics(const QImage &image, StatisticsTally &tally);

// Both take an image in Format_RGB32 or Format_ARGB32 with positive width and
// height; the alpha byte is never read.
void accumulateLumaWaveform(const QImage &image, DensityGrid &grid);
void accumulateCbCr(const QImage &image, DensityGrid &grid);
