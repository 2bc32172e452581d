#include "scopes/density_cells.h"

#include "scopes/bt709.h"

#include <algorithm>
#include <cmath>

namespace {

int clamped(long v)
{
    return int(std::clamp(v, 0L, 255L));
}

// Fills a table with round(weight * v * 2^bits), the offset added to entry 0
// of the first table of a sum only.
void fillFixedPoint(std::array<qint32, 256> &table, double weight, double offset, int bits)
{
    const double scale = std::ldexp(1.0, bits);
    for (int v = 0; v < 256; ++v)
        table[v] = qint32(std::lround((weight * v + offset) * scale));
}

} // namespace

DensityCells::DensityCells()
{
    using namespace bt709;
    // Cell space: luma = 0.2126 R + 0.7152 G + 0.0722 B;
    // Cb = (B - luma) / 1.8556 + 127.5 and Cr = (R - luma) / 1.5748 + 127.5.
    // The extra 0.5 turns rounding into truncation of the fixed-point value.
    fillFixedPoint(lumaR, kRedWeight, 0.5, kFractionBits);
    fillFixedPoint(lumaG, kGreenWeight, 0.0, kFractionBits);
    fillFixedPoint(lumaB, kBlueWeight, 0.0, kFractionBits);
    fillFixedPoint(cbR, -kRedWeight / kCbDivisor, 128.0, kFractionBits);
    fillFixedPoint(cbG, -kGreenWeight / kCbDivisor, 0.0, kFractionBits);
    fillFixedPoint(cbB, (1.0 - kBlueWeight) / kCbDivisor, 0.0, kFractionBits);
    fillFixedPoint(crR, (1.0 - kRedWeight) / kCrDivisor, 128.0, kFractionBits);
    fillFixedPoint(crG, -kGreenWeight / kCrDivisor, 0.0, kFractionBits);
    fillFixedPoint(crB, -kBlueWeight / kCrDivisor, 0.0, kFractionBits);
    for (int v = 0; v < 256; ++v)
        greyChroma[v] = exactChromaCell({v, v, v, 255});
}

int DensityCells::exactLumaRow(const Rgba8 &p)
{
    return clamped(std::lround(bt709::luma(p.r, p.g, p.b)));
}

int DensityCells::exactChromaCell(const Rgba8 &p)
{
    const double r = p.r / 255.0;
    const double g = p.g / 255.0;
    const double b = p.b / 255.0;
    const double y = bt709::luma(r, g, b);
    const int column = clamped(std::lround((bt709::cb(b, y) + 0.5) * 255.0));
    const int row = clamped(std::lround((bt709::cr(r, y) + 0.5) * 255.0));
    return row * 256 + column;
}
