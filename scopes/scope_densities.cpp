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
// Scaled by the grid side, the values index a column-major grid.
std::vector<int> gridColumns(int width, int scale = 1)
{
    const quint64 divisor = width > 1 ? quint64(width - 1) : 1;
    std::vector<int> columns(width);
    for (int x = 0; x < width; ++x)
        columns[x] = int(std::min<quint64>(quint64(x) * 255 / divisor, 255)) * scale;
    return columns;
}

quint32 colourKey(const Rgba8 &p)
{
    return quint32(p.r) << 16 | quint32(p.g) << 8 | quint32(p.b);
}

// Both grids in one sweep, into 32-bit counters laid out for the access
// pattern: the waveform column-major, so that the cells one image row touches
// stay within a few cache lines per grid column, in two sets that even and
// odd image columns take turns at, so that runs of pixels in one cell do not
// wait on each other's increments. All running state is local so that it
// stays in registers; neighbouring pixels often share a colour, so the cells
// of the last colour are kept.
struct DensityCounters
{
    static constexpr std::size_t kCells = kDensityGridCells;
    std::vector<quint32> waveformByColumn = std::vector<quint32>(2 * kCells, 0);
    std::vector<quint32> vectorscope = std::vector<quint32>(kCells, 0);

    // Adds the counts to the grids and starts the counters again from 0.
    void flushInto(ScopeDensities &densities)
    {
        for (int row = 0; row < kDensityGridSide; ++row)
            for (int column = 0; column < kDensityGridSide; ++column) {
                const std::size_t byColumn = std::size_t(column) * kDensityGridSide + row;
                densities.waveform.cells[std::size_t(row) * kDensityGridSide + column] +=
                    quint64(waveformByColumn[byColumn]) + quint64(waveformByColumn[kCells + byColumn]);
            }
        for (std::size_t cell = 0; cell < kCells; ++cell)
            densities.vectorscope.cells[cell] += vectorscope[cell];
        std::fill(waveformByColumn.begin(), waveformByColumn.end(), 0);
        std::fill(vectorscope.begin(), vectorscope.end(), 0);
    }
};

template <typename Reader>
void accumulateBoth(Reader &reader, int width, int firstRow, int endRow, const int *columnStarts,
                    const DensityCells &place, DensityCounters &counters)
{
    quint32 *const waveform = counters.waveformByColumn.data();
    quint32 *const vectorscope = counters.vectorscope.data();
    for (int y = firstRow; y < endRow; ++y) {
        reader.beginRow(y);
        quint32 lastKey = 0xffffffffu;
        DensityCells::Cells cells{0, 0};
        for (int x = 0; x < width; ++x) {
            const Rgba8 p = reader.pixel(x);
            const quint32 key = colourKey(p);
            if (key != lastKey) {
                lastKey = key;
                cells = place.place(p);
            }
            const std::size_t set = std::size_t(x & 1) * DensityCounters::kCells;
            ++waveform[set + columnStarts[x] + cells.lumaRow];
            ++vectorscope[cells.chromaCell];
        }
    }
}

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

    // Read in place whatever the format, straight as a conversion to
    // Format_ARGB32 would make the pixels.
    const int width = image.width();
    const int height = image.height();
    const std::vector<int> columnStarts = gridColumns(width, kDensityGridSide);
    // No counter may reach 2^32: an image beyond that (far above the pixel
    // budget) is counted in bands of rows.
    const int bandRows = int(std::min<quint64>(quint64(height), 0xffffffffu / quint64(width)));
    DensityCounters counters;
    withPixelReader(image, StraightColour::AsArgb32Conversion, [&](auto reader) {
        for (int first = 0; first < height; first += bandRows) {
            accumulateBoth(reader, width, first, std::min(first + bandRows, height), columnStarts.data(),
                           densityCells(), counters);
            counters.flushInto(densities);
        }
    });
    return densities;
}
