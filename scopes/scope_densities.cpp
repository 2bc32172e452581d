#include "scopes/scope_densities.h"

#include "scopes/density_cells.h"
#include "stats/pixel_readers.h"

#include <algorithm>
#include <vector>

namespace {

const DensityCells &densityCells()
{
    static const DensityCells cells;
    return cells;
}

// Image column x falls in grid column floor(x * 255 / max(width - 1, 1)).
std::vector<int> gridColumns(int width)
{
    const quint64 divisor = width > 1 ? quint64(width - 1) : 1;
    std::vector<int> columns(width);
    for (int x = 0; x < width; ++x)
        columns[x] = int(std::min<quint64>(quint64(x) * 255 / divisor, 255));
    return columns;
}

quint32 colourKey(const Rgba8 &p)
{
    return quint32(p.r) << 16 | quint32(p.g) << 8 | quint32(p.b);
}

// Neighbouring pixels often share a colour, so the cells of the last colour
// are kept.
template <typename Place>
struct LastColour
{
    Place place;
    quint32 key = 0xffffffffu;
    int cell = 0;

    int operator()(const Rgba8 &p)
    {
        const quint32 k = colourKey(p);
        if (k != key) {
            key = k;
            cell = place(p);
        }
        return cell;
    }
};

} // namespace

void accumulateLumaWaveform(const QImage &image, DensityGrid &grid)
{
    const std::vector<int> columns = gridColumns(image.width());
    quint64 *cells = grid.cells.data();
    const DensityCells &place = densityCells();
    visitPixels(image, StraightColour::AsArgb32Conversion, [&](int x, const Rgba8 &p) {
        ++cells[place.lumaRow(p) * kDensityGridSide + columns[x]];
    });
}

void accumulateCbCr(const QImage &image, DensityGrid &grid)
{
    quint64 *cells = grid.cells.data();
    const DensityCells &place = densityCells();
    visitPixels(image, StraightColour::AsArgb32Conversion,
                [&](int, const Rgba8 &p) { ++cells[place.chromaCell(p)]; });
}

ScopeDensities accumulateScopeDensities(const QImage &image)
{
    ScopeDensities densities;
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return densities;

    // Both grids in one sweep over the decoded pixels, read in place whatever
    // their format, straight as a conversion to Format_ARGB32 would make them.
    const std::vector<int> columns = gridColumns(image.width());
    quint64 *waveform = densities.waveform.cells.data();
    quint64 *vectorscope = densities.vectorscope.cells.data();
    const DensityCells &place = densityCells();
    const auto both = [&place](const Rgba8 &p) { return place.lumaRow(p) << 16 | place.chromaCell(p); };
    LastColour<decltype(both)> last{both};
    visitPixels(image, StraightColour::AsArgb32Conversion, [&](int x, const Rgba8 &p) {
        const int cells = last(p);
        ++waveform[(cells >> 16) * kDensityGridSide + columns[x]];
        ++vectorscope[cells & 0xffff];
    });
    return densities;
}
