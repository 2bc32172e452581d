#pragma once

#include "scopes/density_cells.h"

#include <QRgb>

#include <array>
#include <vector>

// Places a whole row of 0xAARRGGBB words (the alpha byte is not read) in the
// two density grids, eight or sixteen pixels at a time where the processor
// has AVX2 or AVX-512:
//   waveformCells[x] = columnStarts[x] + the pixel's luma row
//   chromaCells[x]   = the pixel's chroma cell
// Every cell equals what DensityCells::place gives for the pixel.
//
// The three values are evaluated in 32-bit fixed point with 22 fraction bits
// by multiplying: each weight is off by at most half a unit, so a sum of
// three products of values up to 255 by at most 383 units. A value within
// kEdgeMargin units of a rounding edge takes its cells from DensityCells.
class RowDensityCells
{
public:
    explicit RowDensityCells(const DensityCells &exact);

    enum class Instructions
    {
        OnePixelAtATime,
        Avx2,
        Avx512,
    };
    // What this processor can run, slowest first.
    static std::vector<Instructions> available();
    static Instructions fastest();

    void placeRow(const QRgb *pixels, int width, const int *columnStarts, quint32 *waveformCells,
                  quint32 *chromaCells, Instructions use = fastest()) const;

    static constexpr int kFractionBits = 22;
    static constexpr quint32 kEdgeMargin = 512;

    // Per value (luma, Cb, Cr): the weights of R, G and B in two's
    // complement, and the offset that turns rounding into truncation, plus
    // the margin.
    struct Field
    {
        quint32 red, green, blue, offset;
    };
    using Fields = std::array<Field, 3>;

private:
    void placeOne(QRgb pixel, int columnStart, quint32 &waveformCell, quint32 &chromaCell) const;

    // Each places whole vectors and returns where the rest of the row begins.
    int placeVectorsAvx2(const QRgb *pixels, int width, const int *columnStarts, quint32 *waveformCells,
                         quint32 *chromaCells) const;
    int placeVectorsAvx512(const QRgb *pixels, int width, const int *columnStarts, quint32 *waveformCells,
                           quint32 *chromaCells) const;

    const DensityCells &exact;
    Fields fields;
};
