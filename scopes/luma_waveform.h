#pragma once

#include "scopes/density_grid.h"
#include "scopes/density_plot.h"
#include "scopes/plot_look.h"

// Luma level (bottom 0, top 255) against horizontal position across the
// image, on a 768 x 256 plot; brighter cells hold more pixels (log1p).
RenderedPlot renderLumaWaveform(const DensityGrid &grid);

// The plot the renderer draws the cells on, and the cells' colour and places.
const DensityScopeLook &lumaWaveformLook();
