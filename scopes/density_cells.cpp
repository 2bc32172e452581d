/*
 * Fills the lookup tables that turn a pixel into its waveform row and vectorscope cell, and holds
 * the plain formulas behind them. The constructor packs three fixed-point terms per channel value
 * into one word, and place() adds three such words. Sums near a rounding edge come back to
 * exactCells.
 */
#include "scopes/density_cells.h"

#include "scopes/bt709.h"

#include <algorithm>
#include <cmath>

namespace {

int clamped(long v)
{
    return int(std::clamp(v, 0L, 255L));
}

// One field's term for each channel value: round((weight * v + offset) * 2^12),
// lifted by a whole number of cells so that no term is negative. Returns the
// lift in cells.
int fixedPointTerms(std::array<qint64, 256> &terms, double weight, double offset, int fractionBits)
{
    const double scale = std::ldexp(1.0, fractionBits);
    qint64 lowest = 0;
    for (int v = 0; v < 256; ++v) {
        terms[v] = std::llround((weight * v + offset) * scale);
        lowest = std::min(lowest, terms[v]);
    }
    const qint64 unit = qint64(1) << fractionBits;
    // Rounds up to whole cells, and gives 0 when no term is negative. Green's share of Cb goes
    // down to about -98.28 cells, so its lift is 99.
    const qint64 lift = (-lowest + unit - 1) / unit;
    for (qint64 &term : terms)
        term += lift * unit;
    return int(lift);
}

} // namespace

DensityCells::DensityCells()
{
    // The three values side by side, luma in the lowest field.
    int biases[3] = {};
    for (int f = 0; f < 3; ++f) {
        const CellPlane &plane = kCellPlanes[f];
        const int shift = f * kFieldBits;
        std::array<qint64, 256> red{}, green{}, blue{};
        // The offset is passed with red alone because a sum takes one term from each channel and
        // must contain it once.
        biases[f] = fixedPointTerms(red, plane.red, plane.offset, kFractionBits) +
                    fixedPointTerms(green, plane.green, 0.0, kFractionBits) +
                    fixedPointTerms(blue, plane.blue, 0.0, kFractionBits);
        for (int v = 0; v < 256; ++v) {
            // A negative term would borrow from the field above, hence the lifts. They also have
            // to leave each sum below 512 cells, the 9 whole bits of a field: Cr, with a bias of
            // 128, stays below 385.
            packedR[v] += quint64(red[v]) << shift;
            packedG[v] += quint64(green[v]) << shift;
            packedB[v] += quint64(blue[v]) << shift;
        }
    }
    lumaBias = biases[0];
    chromaBias = biases[2] * 256 + biases[1];
    for (int v = 0; v < 256; ++v)
        greyCells[v] = {exactLumaRow({v, v, v, 255}), exactChromaCell({v, v, v, 255})};
}

DensityCells::Cells DensityCells::exactCells(Rgba8 p) const
{
    // Every grey has chroma 127.5, on the edge, so place() sends all of them here.
    if (p.r == p.g && p.g == p.b)
        return greyCells[p.r];
    return {exactLumaRow(p), exactChromaCell(p)};
}

int DensityCells::exactLumaRow(Rgba8 p)
{
    return clamped(std::lround(bt709::luma(p.r, p.g, p.b)));
}

// Pure red gives column lround(98.28) = 98 and row 255, so cell 255 * 256 + 98 = 65378. Regrouping
// the arithmetic could move values on an edge to another cell.
int DensityCells::exactChromaCell(Rgba8 p)
{
    const double r = p.r / 255.0;
    const double g = p.g / 255.0;
    const double b = p.b / 255.0;
    const double y = bt709::luma(r, g, b);
    const int column = clamped(std::lround((bt709::cb(b, y) + 0.5) * 255.0));
    const int row = clamped(std::lround((bt709::cr(r, y) + 0.5) * 255.0));
    return row * 256 + column;
}

const DensityCells &sharedDensityCells()
{
    static const DensityCells cells;
    return cells;
}
