#include "scopes/scope_densities.h"

#include "scopes/density_cells.h"
#include "scopes/row_density_cells.h"
#include "stats/pixel_readers.h"
#include "stats/statistics_tally.h"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace {

const DensityCells &densityCells()
{
    static const DensityCells cells;
    return cells;
}

const RowDensityCells &rowDensityCells()
{
    static const RowDensityCells cells(densityCells());
    return cells;
}

// Readers whose row is a line of straight 0xAARRGGBB words.
template <typename Reader>
constexpr bool readsStraightWords = std::is_same_v<Reader, Rgb32Reader> || std::is_same_v<Reader, Argb32Reader> ||
                                    std::is_same_v<Reader, ConvertedRowsReader>;

// Grey pixels sit on a rounding edge of the chroma centre, where the row
// placement hands every pixel back to the per-pixel one, so formats that
// are mostly or only grey are placed a pixel at a time.
template <typename Reader>
constexpr bool readsGreys = std::is_same_v<Reader, Grey8Reader> || std::is_same_v<Reader, Grey16Reader> ||
                            std::is_same_v<Reader, MonoReader<true>> || std::is_same_v<Reader, MonoReader<false>>;

// The reader's current row as straight 0xAARRGGBB words: its own line where
// it has one, else made from its pixels in buffer.
template <typename Reader>
const QRgb *straightWords(const Reader &reader, int width, std::vector<QRgb> &buffer)
{
    if constexpr (readsStraightWords<Reader>) {
        return reader.line;
    } else {
        for (int x = 0; x < width; ++x) {
            const Rgba8 p = reader.pixel(x);
            buffer[x] = qRgba(p.r, p.g, p.b, p.a);
        }
        return buffer.data();
    }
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

// 32-bit counters for both grids, the waveform's column-major so that the
// cells one image row touches stay within a few cache lines per grid column.
struct DensityCounters
{
    static constexpr std::size_t kCells = kDensityGridCells;
    std::vector<quint32> waveformByColumn = std::vector<quint32>(kCells, 0);
    std::vector<quint32> vectorscope = std::vector<quint32>(kCells, 0);

    // Adds the counts to the grids and starts the counters again from 0.
    void flushInto(ScopeDensities &densities)
    {
        for (int row = 0; row < kDensityGridSide; ++row)
            for (int column = 0; column < kDensityGridSide; ++column)
                densities.waveform.cells[std::size_t(row) * kDensityGridSide + column] +=
                    waveformByColumn[std::size_t(column) * kDensityGridSide + row];
        for (std::size_t cell = 0; cell < kCells; ++cell)
            densities.vectorscope.cells[cell] += vectorscope[cell];
        std::fill(waveformByColumn.begin(), waveformByColumn.end(), 0);
        std::fill(vectorscope.begin(), vectorscope.end(), 0);
    }
};

// Both grids in one sweep; with a statistics counter, the same pixels are
// counted there too. All running state is local so that it stays in registers.
template <typename Reader, typename AlsoCount>
void accumulateBoth(Reader &reader, int width, int firstRow, int endRow, const int *columnStarts,
                    const DensityCells &place, DensityCounters &counters, AlsoCount &alsoCount)
{
    quint32 *const waveform = counters.waveformByColumn.data();
    quint32 *const vectorscope = counters.vectorscope.data();
    AlsoCount count = alsoCount; // a local copy stays in registers
    for (int y = firstRow; y < endRow; ++y) {
        reader.beginRow(y);
        for (int x = 0; x < width; ++x) {
            const Rgba8 p = reader.pixel(x);
            count.add(p);
            const DensityCells::Cells cells = place.place(p);
            ++waveform[columnStarts[x] + cells.lumaRow];
            ++vectorscope[cells.chromaCell];
        }
    }
    alsoCount = count;
}

// Counts one placed row. Everything it touches is a parameter, so that the
// loop keeps it all in registers.
template <typename Reader, typename AlsoCount>
void countRow(const QRgb *words, int width, const quint32 *waveformCells, const quint32 *chromaCells,
              quint32 *waveform, quint32 *vectorscope, AlsoCount &count)
{
    for (int x = 0; x < width; ++x) {
        // The alpha byte of a 32-bit RGB pixel is no part of it.
        const QRgb word = words[x];
        count.add(std::is_same_v<Reader, Rgb32Reader> ? Rgba8{qRed(word), qGreen(word), qBlue(word), 255}
                                                      : rgba8Of(word));
        ++waveform[waveformCells[x]];
        ++vectorscope[chromaCells[x]];
    }
}

// The same a row at a time: each row, as straight 0xAARRGGBB words, is
// placed whole, a vector of pixels at a time, before its cells are counted.
template <typename Reader, typename AlsoCount>
void accumulateRows(Reader &reader, int width, int firstRow, int endRow, const int *columnStarts,
                    const RowDensityCells &place, DensityCounters &counters, AlsoCount &alsoCount)
{
    quint32 *const waveform = counters.waveformByColumn.data();
    quint32 *const vectorscope = counters.vectorscope.data();
    std::vector<QRgb> buffer(readsStraightWords<Reader> ? 0 : width);
    std::vector<quint32> waveformCells(width);
    std::vector<quint32> chromaCells(width);
    AlsoCount count = alsoCount;
    for (int y = firstRow; y < endRow; ++y) {
        reader.beginRow(y);
        const QRgb *words = straightWords(reader, width, buffer);
        place.placeRow(words, width, columnStarts, waveformCells.data(), chromaCells.data());
        countRow<Reader>(words, width, waveformCells.data(), chromaCells.data(), waveform, vectorscope, count);
    }
    alsoCount = count;
}

template <typename Reader, typename AlsoCount>
void accumulateBand(Reader &reader, int width, int firstRow, int endRow, const int *columnStarts,
                    DensityCounters &counters, AlsoCount &alsoCount)
{
    if constexpr (!readsGreys<Reader>) {
        if (RowDensityCells::fastest() != RowDensityCells::Instructions::OnePixelAtATime) {
            accumulateRows(reader, width, firstRow, endRow, columnStarts, rowDensityCells(), counters, alsoCount);
            return;
        }
    }
    accumulateBoth(reader, width, firstRow, endRow, columnStarts, densityCells(), counters, alsoCount);
}

struct CountNothing
{
    void add(Rgba8) {}
};

template <typename AlsoCount>
ScopeDensities accumulate(const QImage &image, AlsoCount &alsoCount)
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
            accumulateBand(reader, width, first, std::min(first + bandRows, height), columnStarts.data(), counters,
                           alsoCount);
            counters.flushInto(densities);
        }
    });
    return densities;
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
    CountNothing nothing;
    return accumulate(image, nothing);
}

ScopeDensities accumulateScopeDensitiesAndStatistics(const QImage &image, StatisticsTally &tally)
{
    StatisticsCounter counter(tally, image.hasAlphaChannel());
    const ScopeDensities densities = accumulate(image, counter);
    tally.alphaPixels += counter.translucentPixels();
    return densities;
}
