#include "stats/quality_tally.h"

#include "stats/pixel_readers.h"

#include <algorithm>
#include <type_traits>

namespace {

constexpr int kSums = 4; // red x alpha, green x alpha, blue x alpha, alpha

// Rows no wider than this are first summed per column over all the rows
// that lie wholly inside one cell row, and weighed into cells once per cell
// row; wider rows, of which there are few, are weighed one at a time.
constexpr int kMostSummedColumns = 1 << 15;
// No 32-bit column sum may overflow: 65535 rows of 255 x 255 stay below 2^32.
constexpr quint64 kMostSummedRows = 65535;

// A source pixel covers cells units along the axis, a cell covers source
// units: cell t spans [t * source, (t + 1) * source).
std::vector<QualityTally::Span> spansOf(int source, int cells)
{
    std::vector<QualityTally::Span> spans(std::size_t(std::max(cells, 0)));
    for (int t = 0; t < cells; ++t) {
        const quint64 end = quint64(t + 1) * quint64(source);
        spans[std::size_t(t)] = {int(end / quint64(cells)), quint32(end % quint64(cells))};
    }
    return spans;
}

struct CellSums
{
    quint64 red = 0, green = 0, blue = 0, alpha = 0;
};

CellSums &operator+=(CellSums &sums, const CellSums &more)
{
    sums.red += more.red;
    sums.green += more.green;
    sums.blue += more.blue;
    sums.alpha += more.alpha;
    return sums;
}

// A pixel's four sums at weight 1.
template <bool kAlpha>
CellSums weighted(const Rgba8 &p)
{
    if constexpr (kAlpha)
        return {quint64(p.r * p.a), quint64(p.g * p.a), quint64(p.b * p.a), quint64(p.a)};
    else
        return {quint64(p.r * 255), quint64(p.g * 255), quint64(p.b * 255), 255};
}

void addWeighted(quint64 *cell, const CellSums &sums, quint64 weight)
{
    cell[0] += sums.red * weight;
    cell[1] += sums.green * weight;
    cell[2] += sums.blue * weight;
    cell[3] += sums.alpha * weight;
}

// Weighs one line of per-column sums into cells along the row (four sums
// per cell): sumsAt(x) gives column x's four sums at weight 1. The last
// cell ends on a column border, so no share spills past it.
template <typename SumsAt>
void weighLine(const std::vector<QualityTally::Span> &spans, quint64 unit, const SumsAt &sumsAt, quint64 *rowSums)
{
    int x = 0;
    for (std::size_t t = 0; t < spans.size(); ++t) {
        CellSums whole;
        for (; x < spans[t].fullEnd; ++x)
            whole += sumsAt(x);
        addWeighted(rowSums + t * kSums, whole, unit);
        if (spans[t].overlap != 0) {
            const CellSums shared = sumsAt(x++);
            addWeighted(rowSums + t * kSums, shared, spans[t].overlap);
            addWeighted(rowSums + (t + 1) * kSums, shared, unit - spans[t].overlap);
        }
    }
}

// A row of 32-bit words into the red, green and blue column planes. The
// loop is the same for every processor; where it has AVX2, the compiler's
// copy for it adds eight pixels at a time instead of four.
struct WordSums
{
    quint32 all255 = 0, all0 = 0;
};

__attribute__((target_clones("avx2", "default"))) WordSums addWords(const QRgb *__restrict line, int width,
                                                                    quint32 *__restrict red,
                                                                    quint32 *__restrict green,
                                                                    quint32 *__restrict blue)
{
    quint32 all255 = 0, all0 = 0;
    for (int x = 0; x < width; ++x) {
        const quint32 word = line[x];
        red[x] += (word >> 16) & 0xff;
        green[x] += (word >> 8) & 0xff;
        blue[x] += word & 0xff;
        all255 += quint32((word & 0xffffff) == 0xffffff);
        all0 += quint32((word & 0xffffff) == 0);
    }
    return {all255, all0};
}

// The same for a row of 16-bit RGBX64 pixels, each channel reduced to 8
// bits as the reader reduces it.
__attribute__((target_clones("avx2", "default"))) WordSums addRgbx64(const quint16 *__restrict line, int width,
                                                                      quint32 *__restrict red,
                                                                      quint32 *__restrict green,
                                                                      quint32 *__restrict blue)
{
    quint32 all255 = 0, all0 = 0;
    for (int x = 0; x < width; ++x) {
        const quint32 r = quint32(reduce16To8(line[4 * x]));
        const quint32 g = quint32(reduce16To8(line[4 * x + 1]));
        const quint32 b = quint32(reduce16To8(line[4 * x + 2]));
        red[x] += r;
        green[x] += g;
        blue[x] += b;
        all255 += quint32((r & g & b) == 255);
        all0 += quint32((r | g | b) == 0);
    }
    return {all255, all0};
}

bool allAt255(const Rgba8 &p)
{
    return (p.r & p.g & p.b) == 255;
}

bool allAt0(const Rgba8 &p)
{
    return (p.r | p.g | p.b) == 0;
}

void countExtremes(const Rgba8 &p, ExtremePixels &extremes)
{
    extremes.all255 += quint64(allAt255(p));
    extremes.all0 += quint64(allAt0(p));
}

} // namespace

QualityTally::QualityTally(QSize storedSize, QSize cells)
{
    if (storedSize.isEmpty() || cells.isEmpty())
        return;
    area.source = storedSize;
    area.cells = cells;
    area.sums.assign(std::size_t(cells.width()) * std::size_t(cells.height()) * kSums, 0);
    columnSpans = spansOf(storedSize.width(), cells.width());
    rowSums.assign(std::size_t(cells.width()) * kSums, 0);
    sumsColumns = storedSize.width() <= kMostSummedColumns;
}

// Adds the row's pixels to the per-column sums, and counts its extremes.
// The sums are planes of 32 bits, which lets the compiler add several
// pixels at once: an opaque column holds at most height / cells + 1 rows of
// at most 255, far below 2^32 within the pixel budget; one with alpha is
// weighed into its cells before it could hold more than 2^32 / (255 x 255).
template <bool kAlpha, typename Reader>
void QualityTally::addToColumns(const Reader &reader)
{
    const int width = area.source.width();
    quint32 *__restrict red = columns.data();
    quint32 *__restrict green = red + width;
    quint32 *__restrict blue = green + width;
    quint32 all255 = 0, all0 = 0;
    if constexpr (kAlpha) {
        quint32 *__restrict alpha = blue + width;
        for (int x = 0; x < width; ++x) {
            const Rgba8 p = reader.pixel(x);
            red[x] += quint32(p.r * p.a);
            green[x] += quint32(p.g * p.a);
            blue[x] += quint32(p.b * p.a);
            alpha[x] += quint32(p.a);
            all255 += quint32(allAt255(p));
            all0 += quint32(allAt0(p));
        }
    } else if constexpr (Reader::kStraightWords) {
        const WordSums sums = addWords(reader.line, width, red, green, blue);
        all255 = sums.all255;
        all0 = sums.all0;
    } else if constexpr (std::is_same_v<Reader, Rgba64Reader<false>>) {
        const WordSums sums = addRgbx64(reinterpret_cast<const quint16 *>(reader.line), width, red, green, blue);
        all255 = sums.all255;
        all0 = sums.all0;
    } else {
        for (int x = 0; x < width; ++x) {
            const Rgba8 p = reader.pixel(x);
            red[x] += quint32(p.r);
            green[x] += quint32(p.g);
            blue[x] += quint32(p.b);
            all255 += quint32(allAt255(p));
            all0 += quint32(allAt0(p));
        }
    }
    counted.all255 += all255;
    counted.all0 += all0;
    ++summedRows;
}

// The per-column sums of the pending cell row into its cells, each row at
// the full weight of a row inside the cell row.
void QualityTally::flushColumns()
{
    if (pendingCellRow < 0)
        return;
    std::fill(rowSums.begin(), rowSums.end(), 0);
    const quint64 unit = quint64(area.cells.width());
    const int width = area.source.width();
    const quint32 *red = columns.data();
    const quint32 *green = red + width;
    const quint32 *blue = green + width;
    if (translucentPending) {
        const quint32 *alpha = blue + width;
        weighLine(columnSpans, unit, [=](int x) {
            return CellSums{red[x], green[x], blue[x], alpha[x]};
        }, rowSums.data());
    } else {
        const quint64 alpha = 255 * summedRows;
        weighLine(columnSpans, unit, [=](int x) {
            return CellSums{quint64(red[x]) * 255, quint64(green[x]) * 255, quint64(blue[x]) * 255, alpha};
        }, rowSums.data());
    }
    std::fill(columns.begin(), columns.end(), 0);
    addToCellRow(pendingCellRow, quint64(area.cells.height()));
    pendingCellRow = -1;
    summedRows = 0;
}

// rowSums, at this weight, into one row of cells.
void QualityTally::addToCellRow(int cellRow, quint64 weight)
{
    quint64 *cells = area.sums.data() + std::size_t(cellRow) * rowSums.size();
    for (std::size_t i = 0; i < rowSums.size(); ++i)
        cells[i] += rowSums[i] * weight;
}

// A stored row covers cells.height() units down the image, a cell row
// source.height(): the row shares its units with one cell row, or with two
// where it straddles their border.
QualityTally::RowShare QualityTally::rowShare(int storedRow) const
{
    const quint64 unit = quint64(area.cells.height());
    const quint64 cellSide = quint64(area.source.height());
    const quint64 rowStart = quint64(storedRow) * unit;
    const quint64 cellRow = rowStart / cellSide;
    return {int(cellRow), std::min(rowStart + unit, (cellRow + 1) * cellSide) - rowStart};
}

// A row weighed into cells on its own: one that straddles two cell rows,
// or any row of an image too wide to sum by columns.
template <bool kAlpha, typename Reader>
void QualityTally::weighRow(const Reader &reader, RowShare share)
{
    std::fill(rowSums.begin(), rowSums.end(), 0);
    weighLine(columnSpans, quint64(area.cells.width()), [&](int x) {
        const Rgba8 p = reader.pixel(x);
        countExtremes(p, counted);
        return weighted<kAlpha>(p);
    }, rowSums.data());
    const quint64 unit = quint64(area.cells.height());
    addToCellRow(share.cellRow, share.overlap);
    if (share.overlap < unit)
        addToCellRow(share.cellRow + 1, unit - share.overlap);
}

void QualityTally::addBand(const QImage &band, int firstStoredRow)
{
    if (area.sums.empty() || band.isNull() || band.width() != area.source.width() || band.height() <= 0)
        return;
    const quint64 unit = quint64(area.cells.height());
    const auto scan = [&](auto reader, auto alpha) {
        constexpr bool kAlpha = decltype(alpha)::value;
        for (int y = 0; y < band.height(); ++y) {
            reader.beginRow(y);
            const RowShare share = rowShare(firstStoredRow + y);
            if (!sumsColumns || share.overlap < unit) {
                weighRow<kAlpha>(reader, share);
                continue;
            }
            if (pendingCellRow != share.cellRow || translucentPending != kAlpha || summedRows == kMostSummedRows) {
                flushColumns();
                pendingCellRow = share.cellRow;
                translucentPending = kAlpha;
                if (columns.empty())
                    columns.assign(std::size_t(area.source.width()) * kSums, 0);
            }
            addToColumns<kAlpha>(reader);
        }
    };
    withPixelReader(band, StraightColour::AsQColor, [&](auto reader) {
        if (band.hasAlphaChannel())
            scan(reader, std::true_type());
        else
            scan(reader, std::false_type());
    });
}

void QualityTally::merge(QualityTally &other)
{
    flushColumns();
    other.flushColumns();
    if (other.area.sums.size() == area.sums.size())
        for (std::size_t i = 0; i < area.sums.size(); ++i)
            area.sums[i] += other.area.sums[i];
    counted.all255 += other.counted.all255;
    counted.all0 += other.counted.all0;
}

AreaSums QualityTally::takeAreaSums()
{
    flushColumns();
    return std::move(area);
}
