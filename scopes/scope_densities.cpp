#include "scopes/scope_densities.h"

#include "scopes/density_cells.h"
#include "scopes/row_density_cells.h"
#include "stats/pixel_readers.h"
#include "stats/statistics_tally.h"

#include <algorithm>

namespace {

const RowDensityCells &rowDensityCells()
{
    static const RowDensityCells cells(sharedDensityCells());
    return cells;
}

// Image column x of a displayed width falls in grid column
// floor(x * 255 / max(width - 1, 1)).
int gridColumn(int x, int displayedWidth)
{
    const quint64 divisor = displayedWidth > 1 ? quint64(displayedWidth - 1) : 1;
    return int(std::min<quint64>(quint64(x) * 255 / divisor, 255));
}

// Qt applies an orientation as a mirror and a flip, then a quarter turn
// clockwise. Without the turn, a pixel's displayed x comes from its stored
// x; with it, from its stored y.
std::vector<int> displayedColumnStarts(QSize stored, QImageIOHandler::Transformations orientation)
{
    const bool turned = orientation & QImageIOHandler::TransformationRotate90;
    const bool reversed = turned ? !(orientation & QImageIOHandler::TransformationFlip)
                                 : bool(orientation & QImageIOHandler::TransformationMirror);
    const int count = std::max(0, turned ? stored.height() : stored.width());
    std::vector<int> starts(count);
    for (int i = 0; i < count; ++i)
        starts[i] = gridColumn(reversed ? count - 1 - i : i, count) * kDensityGridSide;
    return starts;
}

// The reader's current row as straight 0xAARRGGBB words: its own line where
// it has one, else made from its pixels in buffer.
template <typename Reader>
const QRgb *straightWords(const Reader &reader, int width, QRgb *buffer)
{
    if constexpr (Reader::kStraightWords) {
        return reader.line;
    } else {
        for (int x = 0; x < width; ++x) {
            const Rgba8 p = reader.pixel(x);
            buffer[x] = qRgba(p.r, p.g, p.b, p.a);
        }
        return buffer;
    }
}

struct Counters
{
    quint32 *waveform;
    quint32 *vectorscope;
};

// Both grids a pixel at a time; with a statistics counter, the same pixels
// are counted there too. All running state is local so that it stays in
// registers.
template <typename Reader, typename AlsoCount>
void accumulatePixels(Reader &reader, int width, int firstRow, int endRow, const int *columnStarts,
                      Counters counters, AlsoCount &alsoCount)
{
    const DensityCells &place = sharedDensityCells();
    quint32 *const waveform = counters.waveform;
    quint32 *const vectorscope = counters.vectorscope;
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

struct RowSpace
{
    QRgb *words;
    quint32 *waveformCells;
    quint32 *chromaCells;
};

// The same a row at a time: each row, as straight 0xAARRGGBB words, is
// placed whole, a vector of pixels at a time, before its cells are counted.
template <typename Reader, typename AlsoCount>
void accumulateRows(Reader &reader, int width, int firstRow, int endRow, const int *columnStarts,
                    Counters counters, RowSpace space, AlsoCount &alsoCount)
{
    const RowDensityCells &place = rowDensityCells();
    AlsoCount count = alsoCount;
    for (int y = firstRow; y < endRow; ++y) {
        reader.beginRow(y);
        const QRgb *words = straightWords(reader, width, space.words);
        place.placeRow(words, width, columnStarts, space.waveformCells, space.chromaCells);
        countRow<Reader>(words, width, space.waveformCells, space.chromaCells, counters.waveform,
                         counters.vectorscope, count);
    }
    alsoCount = count;
}

// Grey pixels sit on a rounding edge of the chroma centre, where the row
// placement hands every pixel back to the per-pixel one, so formats that
// are mostly or only grey are placed a pixel at a time.
template <typename Reader, typename AlsoCount>
void accumulateRange(Reader &reader, int width, int firstRow, int endRow, const int *columnStarts,
                     Counters counters, RowSpace space, AlsoCount &alsoCount)
{
    if constexpr (!Reader::kGreys) {
        if (RowDensityCells::fastest() != RowDensityCells::Instructions::OnePixelAtATime) {
            accumulateRows(reader, width, firstRow, endRow, columnStarts, counters, space, alsoCount);
            return;
        }
    }
    accumulatePixels(reader, width, firstRow, endRow, columnStarts, counters, alsoCount);
}

struct CountNothing
{
    void add(Rgba8) {}
};

} // namespace

ScopeDensityTally::ScopeDensityTally(QSize storedSize, QImageIOHandler::Transformations orientation)
    : transposed(orientation & QImageIOHandler::TransformationRotate90),
      columnStarts(displayedColumnStarts(storedSize, orientation)),
      waveformByColumn(kDensityGridCells, 0),
      vectorscope(kDensityGridCells, 0)
{
}

// No counter may reach 2^32: the counts move to the 64-bit grids before a
// band could take any of them there.
void ScopeDensityTally::flush()
{
    for (int row = 0; row < kDensityGridSide; ++row)
        for (int column = 0; column < kDensityGridSide; ++column)
            totals.waveform.cells[std::size_t(row) * kDensityGridSide + column] +=
                waveformByColumn[std::size_t(column) * kDensityGridSide + row];
    for (std::size_t cell = 0; cell < std::size_t(kDensityGridCells); ++cell)
        totals.vectorscope.cells[cell] += vectorscope[cell];
    std::fill(waveformByColumn.begin(), waveformByColumn.end(), 0);
    std::fill(vectorscope.begin(), vectorscope.end(), 0);
    pendingPixels = 0;
}

template <typename AlsoCount>
void ScopeDensityTally::add(const QImage &band, int firstStoredRow, AlsoCount &alsoCount)
{
    if (band.isNull() || band.width() <= 0 || band.height() <= 0)
        return;
    const int width = band.width();
    const int height = band.height();
    words.resize(std::size_t(width));
    waveformCells.resize(std::size_t(width));
    chromaCells.resize(std::size_t(width));
    if (transposed)
        rowColumnStarts.resize(std::size_t(width));
    const Counters counters{waveformByColumn.data(), vectorscope.data()};
    const RowSpace space{words.data(), waveformCells.data(), chromaCells.data()};
    constexpr quint64 kCounterLimit = 0xffffffffu;
    const int rowsPerFlush = int(std::min<quint64>(quint64(height), kCounterLimit / quint64(width)));
    withPixelReader(band, StraightColour::AsArgb32Conversion, [&](auto reader) {
        for (int first = 0; first < height; first += rowsPerFlush) {
            const int end = std::min(first + rowsPerFlush, height);
            const quint64 pixels = quint64(end - first) * quint64(width);
            if (pendingPixels + pixels > kCounterLimit)
                flush();
            if (!transposed) {
                accumulateRange(reader, width, first, end, columnStarts.data(), counters, space, alsoCount);
            } else {
                // Each stored row is one displayed column.
                for (int y = first; y < end; ++y) {
                    std::fill(rowColumnStarts.begin(), rowColumnStarts.end(),
                              columnStarts[std::size_t(firstStoredRow + y)]);
                    accumulateRange(reader, width, y, y + 1, rowColumnStarts.data(), counters, space, alsoCount);
                }
            }
            pendingPixels += pixels;
        }
    });
}

void ScopeDensityTally::addBand(const QImage &band, int firstStoredRow)
{
    CountNothing nothing;
    add(band, firstStoredRow, nothing);
}

void ScopeDensityTally::addBand(const QImage &band, int firstStoredRow, StatisticsTally &tally)
{
    StatisticsCounter counter(tally, band.hasAlphaChannel());
    add(band, firstStoredRow, counter);
    tally.alphaPixels += counter.translucentPixels();
}

ScopeDensities ScopeDensityTally::takeDensities()
{
    flush();
    return std::move(totals);
}

void ScopeDensityTally::merge(ScopeDensityTally &other)
{
    flush();
    other.flush();
    for (std::size_t cell = 0; cell < std::size_t(kDensityGridCells); ++cell) {
        totals.waveform.cells[cell] += other.totals.waveform.cells[cell];
        totals.vectorscope.cells[cell] += other.totals.vectorscope.cells[cell];
    }
}
