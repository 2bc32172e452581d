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
    // The histogram goes to a pool thread: QPainter hands the blends of its
    // large fills to the pool unless it paints on one of the pool's threads.
    std::unique_ptr<SideTask> histogram;
    std::unique_ptr<SideTask> waveform;
    if (scopes.contains(ScopeKind::Histogram))
        histogram = std::make_unique<SideTask>(threads, [&] {
            if (!deadline.passed())
                plots.histogram = renderRgbHistogram(measurement.statistics);
        });
    if (scopes.contains(ScopeKind::Waveform))
        waveform = std::make_unique<SideTask>(threads, [&] {
            if (!deadline.passed())
                plots.waveform = renderLumaWaveform(measurement.densities.waveform);
        });
    if (scopes.contains(ScopeKind::Vectorscope) && !deadline.passed())
        plots.vectorscope = renderCbCrVectorscope(measurement.densities.vectorscope);
    histogram.reset();
    waveform.reset();
    return plots;
}
