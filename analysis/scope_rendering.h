#pragma once

#include "measure/pixel_measurement.h"
#include "scopes/scope_set.h"
#include "scopes/plot_look.h"

#include <optional>

// The chosen scopes, drawn and encoded.
struct ScopePlots
{
    std::optional<HistogramPlot> histogram;
    std::optional<RenderedPlot> waveform;
    std::optional<RenderedPlot> vectorscope;
};

// Draws and encodes the chosen scopes of a measurement, each on a thread of
// its own: they share nothing but the measurement they read.
ScopePlots renderScopes(const PixelMeasurement &measurement, const ScopeSet &scopes);
