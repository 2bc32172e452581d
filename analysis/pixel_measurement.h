#pragma once

#include "scopes/scope_densities.h"
#include "stats/pixel_statistics.h"

#include <QImage>

struct PixelMeasurement
{
    PixelStatistics statistics;
    ScopeDensities densities; // all 0 unless asked for
};

// The statistics of the decoded image and, when asked, its scope densities.
// Where the format lets one reading serve both, the pixels are swept once.
PixelMeasurement measurePixels(const QImage &image, bool withDensities);
