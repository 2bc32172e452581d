#pragma once

#include "scopes/plot_look.h"
#include "stats/pixel_statistics.h"

// The red, green and blue histograms on one 768 x 256 plot, each on a log1p
// scale relative to its own largest bin; blue is drawn last, on top.
HistogramPlot renderRgbHistogram(const PixelStatistics &stats);

