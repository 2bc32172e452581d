#include "analysis/scope_rendering.h"

#include "common/side_task.h"
#include "scopes/cbcr_vectorscope.h"
#include "scopes/luma_waveform.h"
#include "scopes/rgb_histogram.h"

#include <optional>

ScopePlots renderScopes(const PixelMeasurement &measurement, const ScopeSet &scopes, const Deadline &deadline,
                        const ThreadBudget &threads)
{
    ScopePlots plots;
    std::optional<SideTask> waveform;
    std::optional<SideTask> vectorscope;
    if (scopes.contains(ScopeKind::Waveform))
        waveform.emplace(threads, [&] {
            if (!deadline.passed())
                plots.waveform = renderLumaWaveform(measurement.densities.waveform);
        });
    if (scopes.contains(ScopeKind::Vectorscope))
        vectorscope.emplace(threads, [&] {
            if (!deadline.passed())
                plots.vectorscope = renderCbCrVectorscope(measurement.densities.vectorscope);
        });
    if (scopes.contains(ScopeKind::Histogram) && !deadline.passed())
        plots.histogram = renderRgbHistogram(measurement.statistics);
    waveform.reset();
    vectorscope.reset();
    return plots;
}
