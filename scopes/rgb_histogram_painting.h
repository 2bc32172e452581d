#pragma once

#include "scopes/plot_look.h"
#include "stats/pixel_statistics.h"

// How the channel curves of the RGB histogram reach the canvas. The tool
// draws them in strips of pixel columns (scopes/strip_fill.h); QPainter's own
// fillPath and strokePath draw the same pixels, slowly on comb-shaped
// histograms, and stay here as the drawing the strips are held against.
enum class CurvePainting
{
    QPainterPaths,
    ColumnStrips,
};

HistogramPlot renderRgbHistogram(const PixelStatistics &stats, CurvePainting painting);
