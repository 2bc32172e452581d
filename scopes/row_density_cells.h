#pragma once

#include "scopes/density_cells.h"

#include <QRgb>

// Places a whole row of 0xAARRGGBB words (the alpha byte is not read) in the
// two density grids, eight pixels at a time where the processor has AVX2:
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

    // Whether placeRow runs eight pixels at a time here; without AVX2 it
    // places each pixel through DensityCells, which a per-pixel sweep does
    // as well without the row buffers.
    static bool vectorised();

    void placeRow(const QRgb *pixels, int width, const int *columnStarts, quint32 *waveformCells,
                  quint32 *chromaCells) const;

    static constexpr int kFractionBits = 22;
    static constexpr int kEdgeMargin = 512;

private:
    void placeOne(QRgb pixel, int columnStart, quint32 &waveformCell, quint32 &chromaCell) const;

    const DensityCells &exact;
    // Per field (luma, Cb, Cr): the weights of R, G and B, and the offset
    // that turns rounding into truncation, plus the margin.
    struct Field
    {
        qint32 red, green, blue, offset;
    };
    Field fields[3];

#if defined(__x86_64__) || defined(__i386__)
    void placeRowAvx2(const QRgb *pixels, int width, const int *columnStarts, quint32 *waveformCells,
                      quint32 *chromaCells) const;
#endif
};
