#include "analysis/scope_rendering.h"

#include "common/side_task.h"
#include "scopes/cbcr_vectorscope.h"
#include "scopes/luma_waveform.h"
#include "scopes/rgb_histogram.h"

#include <memory>

ScopePlots renderScopes(const PixelMeasurement &measurement, const ScopeSet &scopes)
{
    ScopePlots plots;
    std::unique_ptr<SideTask> waveform;
    std::unique_ptr<SideTask> vectorscope;
    if (scopes.contains(ScopeKind::Waveform))
        waveform = std::make_unique<SideTask>(
            [&] { plots.waveform = renderLumaWaveform(measurement.densities.waveform); });
    if (scopes.contains(ScopeKind::Vectorscope))
        vectorscope = std::make_unique<SideTask>(
            [&] { plots.vectorscope = renderCbCrVectorscope(measurement.densities.vectorscope); });
    if (scopes.contains(ScopeKind::Histogram))
        plots.histogram = renderRgbHistogram(measurement.statistics);
    waveform.reset();
    vectorscope.reset();
    return plots;
}
