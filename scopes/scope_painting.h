#pragma once

#include "scopes/density_grid.h"
#include "scopes/plot_look.h"
#include "stats/pixel_statistics.h"

#include <vector>

// The renderers with the painting chosen (ScopePainting, plot_look.h), for
// the tests and benchmarks that hold the direct routes against QPainter's
// own drawing. The tool's renderers (rgb_histogram.h, luma_waveform.h,
// cbcr_vectorscope.h) always take the direct routes.
HistogramPlot renderRgbHistogram(const PixelStatistics &stats, ScopePainting painting);
RenderedPlot renderLumaWaveform(const DensityGrid &grid, ScopePainting painting);
RenderedPlot renderCbCrVectorscope(const DensityGrid &grid, ScopePainting painting);

// The canvas before encoding, its cells drawn at the given alphas (in the
// grid's order, 0 where none is drawn) rather than at those of counts, so
// that any alpha can be put at any cell.
QImage drawLumaWaveform(const std::vector<quint8> &cellAlphas, ScopePainting painting);
QImage drawCbCrVectorscope(const std::vector<quint8> &cellAlphas, ScopePainting painting);
