#pragma once

#include "scopes/density_grid.h"

#include <QtGlobal>

#include <array>
#include <vector>

using LevelHistogram = std::array<quint64, 256>;

// One opaque pixel's weight in VisibleCounts: a pixel weighs its alpha, so
// that one nobody can see counts nothing and a half-covered one half.
constexpr quint64 kOpaqueWeight = 255;

// The picture as a viewer sees it, every pixel weighed by its 8-bit alpha:
// the luma levels (as the waveform places them), the three channels (as the
// statistics read them), the vectorscope's cells and the pixels at either
// end of the range in all three channels.
struct VisibleCounts
{
    LevelHistogram luma{};
    LevelHistogram red{};
    LevelHistogram green{};
    LevelHistogram blue{};
    std::vector<quint64> chroma = std::vector<quint64>(kDensityGridCells, 0); // as the vectorscope grid
    quint64 all255 = 0;
    quint64 all0 = 0;
    quint64 weight = 0; // of every pixel
};

// A weighed count as whole pixels, to the nearest (never a tie: the weight
// of a pixel is odd).
constexpr quint64 wholePixels(quint64 weighed)
{
    return (2 * weighed + kOpaqueWeight) / (2 * kOpaqueWeight);
}
