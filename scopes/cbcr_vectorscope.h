#pragma once

#include "scopes/density_grid.h"
#include "scopes/density_plot.h"
#include "scopes/plot_look.h"

// BT.709 chroma plane, Cb -0.5..+0.5 left to right and Cr -0.5..+0.5 bottom
// to top, on fixed axes (never zoomed to the data), with circles where the
// primaries and secondaries fall; a 560 x 560 plot.
RenderedPlot renderCbCrVectorscope(const DensityGrid &grid);

// The plot the renderer draws the cells on, and the cells' colour and places.
const DensityScopeLook &cbcrVectorscopeLook();
