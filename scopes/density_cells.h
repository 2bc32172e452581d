#pragma once

#include "stats/pixel_readers.h"

#include <array>

// Where one pixel falls in the two density grids. Every index equals what
// the plain formulas give when each product, quotient and sum is rounded to
// a double on its own, in the stated order:
//   luma row  = lround((G * 0.7152 + R * 0.2126) + B * 0.0722)
//   Cb column = lround(((b - Y) / 1.8556 + 0.5) * 255.0)
//   Cr row    = lround(((r - Y) / 1.5748 + 0.5) * 255.0)
// with r, g, b = R / 255.0, ... and Y = (g * 0.7152 + r * 0.2126) + b * 0.0722,
// each clamped to 0..255.
//
// The formulas are linear in R, G and B, so they are first evaluated in fixed
// point from per-channel tables. That value lies within a few units of 2^-22
// of the exact one; only when it falls that close to a rounding edge (.5) is
// the index taken from the plain formula itself.
class DensityCells
{
public:
    DensityCells();

    int lumaRow(const Rgba8 &p) const
    {
        const qint32 v = lumaR[p.r] + lumaG[p.g] + lumaB[p.b];
        return nearEdge(v) ? exactLumaRow(p) : clampedIndex(v >> kFractionBits);
    }

    // Row-major cell index (Cr row * 256 + Cb column) in the vectorscope grid.
    int chromaCell(const Rgba8 &p) const
    {
        const qint32 cb = cbR[p.r] + cbG[p.g] + cbB[p.b];
        const qint32 cr = crR[p.r] + crG[p.g] + crB[p.b];
        if (nearEdge(cb) || nearEdge(cr))
            return p.r == p.g && p.g == p.b ? greyChroma[p.r] : exactChromaCell(p);
        return clampedIndex(cr >> kFractionBits) * 256 + clampedIndex(cb >> kFractionBits);
    }

    // The plain formulas, evaluated per pixel.
    static int exactLumaRow(const Rgba8 &p);
    static int exactChromaCell(const Rgba8 &p);

private:
    static constexpr int kFractionBits = 22;
    static constexpr qint32 kFractionMask = (1 << kFractionBits) - 1;
    // Each table entry is off by at most half a unit, so the sum of three by
    // at most 1.5; the plain formulas stray from the real value by far less.
    static constexpr qint32 kEdgeMargin = 64;

    // The tables hold value + 0.5 in fixed point, so a rounding edge is where
    // the fraction wraps.
    static bool nearEdge(qint32 v)
    {
        const qint32 fraction = v & kFractionMask;
        return fraction < kEdgeMargin || fraction > kFractionMask - kEdgeMargin;
    }

    static int clampedIndex(qint32 v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); }

    // Neutral colours sit exactly on the rounding edge of the centre.
    std::array<int, 256> greyChroma{};

    using Table = std::array<qint32, 256>;
    Table lumaR{}, lumaG{}, lumaB{};
    Table cbR{}, cbG{}, cbB{};
    Table crR{}, crG{}, crB{};
};
