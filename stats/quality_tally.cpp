#include "stats/quality_tally.h"

#include "stats/pixel_readers.h"

#include <algorithm>

namespace {

constexpr int kSums = 4; // red x alpha, green x alpha, blue x alpha, alpha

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

} // namespace

QualityTally::QualityTally(QSize storedSize, QSize cells)
{
    if (storedSize.isEmpty() || cells.isEmpty())
        return;
    area.source = storedSize;
    area.cells = cells;
    area.sums.assign(std::size_t(cells.width()) * std::size_t(cells.height()) * kSums, 0);
    columnSpans = spansOf(storedSize.width(), cells.width());
    pending.assign(std::size_t(cells.width()) * kSums, 0);
    straddling.assign(std::size_t(cells.width()) * kSums, 0);
}

// One row into rowSums (four per cell), with the extremes counted along. The
// last cell ends on a pixel border, so no share spills past it.
template <bool kAlpha, typename Reader>
void QualityTally::addRow(const Reader &reader, quint64 *rowSums)
{
    const quint64 unit = quint64(area.cells.width());
    quint64 all255 = 0;
    quint64 all0 = 0;
    int x = 0;
    for (int t = 0; t < area.cells.width(); ++t) {
        const Span span = columnSpans[std::size_t(t)];
        quint64 red = 0, green = 0, blue = 0, alpha = 0;
        for (; x < span.fullEnd; ++x) {
            const Rgba8 p = reader.pixel(x);
            all255 += quint64((p.r & p.g & p.b) == 255);
            all0 += quint64((p.r | p.g | p.b) == 0);
            if constexpr (kAlpha) {
                red += quint64(p.r * p.a);
                green += quint64(p.g * p.a);
                blue += quint64(p.b * p.a);
                alpha += quint64(p.a);
            } else {
                red += quint64(p.r);
                green += quint64(p.g);
                blue += quint64(p.b);
                ++alpha;
            }
        }
        if constexpr (!kAlpha) {
            red *= 255;
            green *= 255;
            blue *= 255;
            alpha *= 255;
        }
        addWeighted(rowSums + std::size_t(t) * kSums, {red, green, blue, alpha}, unit);
        if (span.overlap != 0) {
            const Rgba8 p = reader.pixel(x++);
            all255 += quint64((p.r & p.g & p.b) == 255);
            all0 += quint64((p.r | p.g | p.b) == 0);
            const CellSums sums = weighted<kAlpha>(p);
            addWeighted(rowSums + std::size_t(t) * kSums, sums, span.overlap);
            addWeighted(rowSums + std::size_t(t + 1) * kSums, sums, unit - span.overlap);
        }
    }
    counted.all255 += all255;
    counted.all0 += all0;
}

void QualityTally::flushPending()
{
    if (pendingCellRow < 0)
        return;
    const quint64 weight = quint64(area.cells.height());
    quint64 *cellRow = area.sums.data() + std::size_t(pendingCellRow) * pending.size();
    for (std::size_t i = 0; i < pending.size(); ++i)
        cellRow[i] += pending[i] * weight;
    std::fill(pending.begin(), pending.end(), 0);
    pendingCellRow = -1;
}

// A row shares its units with one cell row, or with two where it straddles
// their border.
void QualityTally::addRowSums(int storedRow, const quint64 *rowSums)
{
    const quint64 unit = quint64(area.cells.height());
    const quint64 cellSide = quint64(area.source.height());
    const quint64 rowStart = quint64(storedRow) * unit;
    const quint64 cellRow = rowStart / cellSide;
    const quint64 overlap = std::min(rowStart + unit, (cellRow + 1) * cellSide) - rowStart;
    const std::size_t rowLength = pending.size();
    quint64 *first = area.sums.data() + std::size_t(cellRow) * rowLength;
    for (std::size_t i = 0; i < rowLength; ++i)
        first[i] += rowSums[i] * overlap;
    if (overlap < unit) {
        quint64 *second = first + rowLength;
        for (std::size_t i = 0; i < rowLength; ++i)
            second[i] += rowSums[i] * (unit - overlap);
    }
}

void QualityTally::addBand(const QImage &band, int firstStoredRow)
{
    if (area.sums.empty() || band.isNull() || band.width() != area.source.width() || band.height() <= 0)
        return;
    const quint64 unit = quint64(area.cells.height());
    const quint64 cellSide = quint64(area.source.height());
    const auto scan = [&](auto reader, auto alpha) {
        constexpr bool kAlpha = decltype(alpha)::value;
        for (int y = 0; y < band.height(); ++y) {
            reader.beginRow(y);
            const int storedRow = firstStoredRow + y;
            const quint64 rowStart = quint64(storedRow) * unit;
            const quint64 cellRow = rowStart / cellSide;
            const bool wholly = rowStart + unit <= (cellRow + 1) * cellSide;
            if (wholly) {
                if (pendingCellRow != int(cellRow)) {
                    flushPending();
                    pendingCellRow = int(cellRow);
                }
                addRow<kAlpha>(reader, pending.data());
            } else {
                std::fill(straddling.begin(), straddling.end(), 0);
                addRow<kAlpha>(reader, straddling.data());
                addRowSums(storedRow, straddling.data());
            }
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
    flushPending();
    other.flushPending();
    if (other.area.sums.size() == area.sums.size())
        for (std::size_t i = 0; i < area.sums.size(); ++i)
            area.sums[i] += other.area.sums[i];
    counted.all255 += other.counted.all255;
    counted.all0 += other.counted.all0;
}

AreaSums QualityTally::takeAreaSums()
{
    flushPending();
    return std::move(area);
}
