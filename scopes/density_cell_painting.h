#pragma once

#include "scopes/density_grid.h"
#include "scopes/plot_look.h"

#include <vector>

// How the cells of the waveform and the vectorscope reach the canvas. The
// tool writes them straight into its pixels (scopes/rect_fill.h); QPainter's
// own fillRect, one call per cell, draws the same pixels and stays here as
// the drawing the writes are held against.
RenderedPlot renderLumaWaveform(const DensityGrid &grid, CellPainting painting);
RenderedPlot renderCbCrVectorscope(const DensityGrid &grid, CellPainting painting);

// The canvas before encoding, its cells drawn at the given alphas (in the
// grid's order, 0 where none is drawn) rather than at those of counts, so
// that any alpha can be put at any cell.
QImage drawLumaWaveform(const std::vector<quint8> &cellAlphas, CellPainting painting);
QImage drawCbCrVectorscope(const std::vector<quint8> &cellAlphas, CellPainting painting);
