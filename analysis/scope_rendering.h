#pragma once

#include "common/deadline.h"
#include "common/thread_budget.h"
#include "measure/pixel_measurement.h"
#include "scopes/plot_look.h"
#include "scopes/scope_set.h"

#include <optional>

// The chosen scopes, drawn and encoded.
struct ScopePlots
{
    std::optional<HistogramPlot> histogram;
    std::optional<RenderedPlot> waveform;
    std::optional<RenderedPlot> vectorscope;
};

// Draws and encodes the chosen scopes of a measurement, side by side on the
// budget's threads: they share nothing but the measurement they read. A
// scope not yet begun when the deadline has passed is not drawn.
ScopePlots renderScopes(const PixelMeasurement &measurement, const ScopeSet &scopes, const Deadline &deadline,
                        const ThreadBudget &threads);
