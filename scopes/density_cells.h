#pragma once

#include "scopes/bt709.h"
#include "stats/pixel_readers.h"

#include <array>

// Luma, Cb and Cr in cells, each linear in R, G and B (0..255):
//   luma = 0.2126 R + 0.7152 G + 0.0722 B
//   Cb   = (B - luma) / 1.8556 + 127.5
//   Cr   = (R - luma) / 1.5748 + 127.5
// Each offset carries an extra 0.5, which turns rounding into truncation.
struct CellPlane
{
    double red, green, blue, offset;
};
constexpr CellPlane kCellPlanes[3] = {
    {bt709::kRedWeight, bt709::kGreenWeight, bt709::kBlueWeight, 0.5},
    {-bt709::kRedWeight / bt709::kCbDivisor, -bt709::kGreenWeight / bt709::kCbDivisor,
     (1.0 - bt709::kBlueWeight) / bt709::kCbDivisor, 128.0},
    {(1.0 - bt709::kRedWeight) / bt709::kCrDivisor, -bt709::kGreenWeight / bt709::kCrDivisor,
     -bt709::kBlueWeight / bt709::kCrDivisor, 128.0},
};

// Where one pixel falls in the two density grids. Every index equals what
// the plain formulas give when each product, quotient and sum is rounded to
// a double on its own, in the stated order:
//   luma row  = lround((G * 0.7152 + R * 0.2126) + B * 0.0722)
//   Cb column = lround(((b - Y) / 1.8556 + 0.5) * 255.0)
//   Cr row    = lround(((r - Y) / 1.5748 + 0.5) * 255.0)
// with r, g, b = R / 255.0, ... and Y = (g * 0.7152 + r * 0.2126) + b * 0.0722,
// each clamped to 0..255.
//
// All three are linear in R, G and B, so they are first evaluated together
// in fixed point: one table per channel packs the three terms side by side
// in a 64-bit word, and three loads and two additions give all three values
// to within a few units of 2^-12 (each field holds (value + 0.5) * 2^12, so
// rounding becomes truncation). Only a value that close to a rounding edge
// (.5) takes its index from the plain formula itself.
class DensityCells
{
public:
    DensityCells();

    struct Cells
    {
        int lumaRow;
        int chromaCell; // row-major: Cr row * 256 + Cb column
    };

    Cells place(Rgba8 p) const
    {
        const quint64 sum = packedR[p.r] + packedG[p.g] + packedB[p.b];
        // A field is near an edge when its fraction, moved up by the margin,
        // falls below twice the margin: then all its bits above those are 0.
        const quint64 moved = sum + kPackedMargin;
        if ((moved & kEdgeBits0) == 0 || (moved & kEdgeBits1) == 0 || (moved & kEdgeBits2) == 0)
            return exactCells(p);
        // Away from an edge every field's whole part is its cell plus the
        // bias, and the cells lie within 0..255 by themselves.
        const int luma = int(sum >> kFractionBits) & kWholeMask;
        const int cb = int(sum >> (kFieldBits + kFractionBits)) & kWholeMask;
        const int cr = int(sum >> (2 * kFieldBits + kFractionBits)) & kWholeMask;
        return {luma - lumaBias, cr * 256 + cb - chromaBias};
    }

    int lumaRow(Rgba8 p) const { return place(p).lumaRow; }
    int chromaCell(Rgba8 p) const { return place(p).chromaCell; }

    // The plain formulas, evaluated per pixel.
    static int exactLumaRow(Rgba8 p);
    static int exactChromaCell(Rgba8 p);

private:
    static constexpr int kFractionBits = 12;
    static constexpr int kFieldBits = 21;
    static constexpr int kWholeMask = (1 << (kFieldBits - kFractionBits)) - 1;
    // Each table term is off by at most half a unit of 2^-12, so a sum of
    // three by at most 1.5 units; the plain formulas stray from the real
    // value by far less.
    static constexpr quint64 kEdgeMargin = 4;
    static constexpr quint64 kPackedMargin = kEdgeMargin | kEdgeMargin << kFieldBits | kEdgeMargin << (2 * kFieldBits);
    // The fraction bits at and above twice the margin, in each field.
    static constexpr quint64 kEdgeBits = ((quint64(1) << kFractionBits) - 1) & ~(2 * kEdgeMargin - 1);
    static constexpr quint64 kEdgeBits0 = kEdgeBits;
    static constexpr quint64 kEdgeBits1 = kEdgeBits << kFieldBits;
    static constexpr quint64 kEdgeBits2 = kEdgeBits << (2 * kFieldBits);

    // Rare, so kept out of line: the common path stays small.
    Q_NEVER_INLINE Cells exactCells(Rgba8 p) const;

    std::array<quint64, 256> packedR{};
    std::array<quint64, 256> packedG{};
    std::array<quint64, 256> packedB{};
    // Whole cells added to each field so that no term is negative; the
    // chroma bias is that of the Cr row times 256 plus that of the Cb column.
    int lumaBias = 0;
    int chromaBias = 0;
    // Neutral colours sit exactly on the rounding edge of the centre, so
    // their cells are worked out once.
    std::array<Cells, 256> greyCells{};
};

// The one table of the process, made on first use.
const DensityCells &sharedDensityCells();
