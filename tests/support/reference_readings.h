#pragma once

#include "scopes/density_cells.h"
#include "scopes/scope_densities.h"
#include "stats/pixel_readers.h"

#include <QImage>

#include <algorithm>

// Plain per-pixel forms of what the tool's sweeps compute, for tests to
// compare the sweeps with.

// Calls visit(x, Rgba8) for every pixel, rows top to bottom, columns left to
// right, in the given reading.
template <typename Visit>
void visitPixels(const QImage &image, StraightColour reading, Visit &&visit)
{
    const int width = image.width();
    const int height = image.height();
    withPixelReader(image, reading, [&](auto reader) {
        for (int y = 0; y < height; ++y) {
            reader.beginRow(y);
            for (int x = 0; x < width; ++x)
                visit(x, reader.pixel(x));
        }
    });
}

// The densities of an image, a pixel at a time: each pixel placed by
// DensityCells, its waveform column floor(x * 255 / max(width - 1, 1)).
inline ScopeDensities referenceDensities(const QImage &image)
{
    static const DensityCells place;
    ScopeDensities densities;
    const quint64 divisor = image.width() > 1 ? quint64(image.width() - 1) : 1;
    visitPixels(image, StraightColour::AsArgb32Conversion, [&](int x, const Rgba8 &p) {
        const DensityCells::Cells cells = place.place(p);
        const int column = int(std::min<quint64>(quint64(x) * 255 / divisor, 255));
        ++densities.waveform.cells[std::size_t(cells.lumaRow) * kDensityGridSide + column];
        ++densities.vectorscope.cells[std::size_t(cells.chromaCell)];
    });
    return densities;
}
