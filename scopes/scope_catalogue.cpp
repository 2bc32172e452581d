/*
 * Lists the scopes in one compile-time table and adapts each renderer to the signature that
 * ScopeEntry::render expects. Every adapter is passed both the statistics and the densities, uses
 * one and ignores the other, and returns the encoded image with any extra document rows. The table
 * has to follow kScopeNames in order and size, which a static_assert enforces.
 */
#include "scopes/scope_catalogue.h"

#include "common/result_names.h"
#include "scopes/cbcr_vectorscope.h"
#include "scopes/luma_waveform.h"
#include "scopes/plot_look.h"
#include "scopes/rgb_histogram.h"

#include <cstddef>
#include <utility>

namespace {

// Reads the statistics alone, hence readsDensityGrids is false in its row below; it is also the
// one adapter that adds a leading row.
DrawnScope drawHistogram(const PixelStatistics &statistics, const ScopeDensities &)
{
    HistogramPlot plot = renderRgbHistogram(statistics);
    return DrawnScope{ScopeKind::Histogram, std::move(plot.png),
                      {ScopeRow{result_names::rows::kHistogramYScale, plot.yScale}}};
}

DrawnScope drawWaveform(const PixelStatistics &, const ScopeDensities &densities)
{
    return DrawnScope{ScopeKind::Waveform, renderLumaWaveform(densities.waveform).png, {}};
}

DrawnScope drawVectorscope(const PixelStatistics &, const ScopeDensities &densities)
{
    return DrawnScope{ScopeKind::Vectorscope, renderCbCrVectorscope(densities.vectorscope).png, {}};
}

// The two flags are readsDensityGrids, then drawnAlongside.
constexpr std::array<ScopeEntry, kScopeNames.size()> kCatalogue = {{
    {ScopeKind::Histogram, false, false, plot_look::kWideCanvasWidth, plot_look::kWideCanvasHeight, drawHistogram},
    {ScopeKind::Waveform, true, true, plot_look::kWideCanvasWidth, plot_look::kWideCanvasHeight, drawWaveform},
    {ScopeKind::Vectorscope, true, false, plot_look::kSquareCanvasSide, plot_look::kSquareCanvasSide,
     drawVectorscope},
}};

// Row for row the scope named there, and its image the size the names give
// it, which the batch's pages reserve before the image loads.
constexpr bool catalogueAgreesWithNames()
{
    // A row left out of kCatalogue would be zero-filled, and its 0 x 0 canvas would not match a
    // real size here.
    for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
        const ScopeName &name = kScopeNames[i];
        if (kCatalogue[i].kind != name.kind || kCatalogue[i].canvasWidth != name.width ||
            kCatalogue[i].canvasHeight != name.height)
            return false;
    }
    return true;
}
static_assert(catalogueAgreesWithNames(), "the scope catalogue must list kScopeNames' scopes, at their sizes");

} // namespace

const std::array<ScopeEntry, kScopeNames.size()> &scopeCatalogue()
{
    return kCatalogue;
}
