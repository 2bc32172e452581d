#include "analysis/scope_rendering.h"

#include "common/side_task.h"
#include "scopes/cbcr_vectorscope.h"
#include "scopes/luma_waveform.h"
#include "scopes/rgb_histogram.h"

#include <memory>

ScopePlots renderScopes(const PixelMeasurement &measurement, const ScopeSet &scopes, const Deadline &deadline,
                        const ThreadBudget &threads)
{
    ScopePlots plots;
    // The waveform is the longest to draw and encode; the other two take
    // about as long together, one after the other here.
    std::unique_ptr<SideTask> waveform;
    if (scopes.contains(ScopeKind::Waveform))
        waveform = std::make_unique<SideTask>(threads, [&] {
            if (!deadline.passed())
                plots.waveform = renderLumaWaveform(measurement.densities.waveform);
        });
    if (scopes.contains(ScopeKind::Histogram) && !deadline.passed())
        plots.histogram = renderRgbHistogram(measurement.statistics);
    if (scopes.contains(ScopeKind::Vectorscope) && !deadline.passed())
        plots.vectorscope = renderCbCrVectorscope(measurement.densities.vectorscope);
    waveform.reset();
    return plots;
}
