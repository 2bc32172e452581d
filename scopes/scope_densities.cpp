#include "scopes/scope_densities.h"

#include "scopes/bt709.h"
#include "stats/pixel_readers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

int clampedIndex(long index)
{
    return int(std::clamp(index, 0L, 255L));
}

// Each product is rounded to a double on its own, so a table of products
// gives the same sums as multiplying per pixel, provided the sums keep the
// same order.
struct LumaProducts
{
    std::array<double, 256> red{};
    std::array<double, 256> green{};
    std::array<double, 256> blue{};

    LumaProducts()
    {
        for (int v = 0; v < 256; ++v) {
            red[v] = double(v) * bt709::kRedWeight;
            green[v] = double(v) * bt709::kGreenWeight;
            blue[v] = double(v) * bt709::kBlueWeight;
        }
    }

    double luma(const Rgba8 &p) const { return (green[p.g] + red[p.r]) + blue[p.b]; }
};

// Image column x falls in grid column floor(x * 255 / max(width - 1, 1)).
std::vector<int> gridColumns(int width)
{
    const quint64 divisor = width > 1 ? quint64(width - 1) : 1;
    std::vector<int> columns(width);
    for (int x = 0; x < width; ++x)
        columns[x] = int(std::min<quint64>(quint64(x) * 255 / divisor, 255));
    return columns;
}

} // namespace

void accumulateLumaWaveform(const QImage &image, DensityGrid &grid)
{
    static const LumaProducts products;
    const std::vector<int> columns = gridColumns(image.width());
    quint64 *cells = grid.cells.data();
    visitPixels(image, [&](int x, Rgba8 p) {
        const int row = clampedIndex(std::lround(products.luma(p)));
        ++cells[row * kDensityGridSide + columns[x]];
    });
}

void accumulateCbCr(const QImage &image, DensityGrid &grid)
{
    quint64 *cells = grid.cells.data();
    visitPixels(image, [cells](int, Rgba8 p) {
        const double r = p.r / 255.0;
        const double g = p.g / 255.0;
        const double b = p.b / 255.0;
        const double y = bt709::luma(r, g, b);
        const int column = clampedIndex(std::lround((bt709::cb(b, y) + 0.5) * 255.0));
        const int row = clampedIndex(std::lround((bt709::cr(r, y) + 0.5) * 255.0));
        ++cells[row * kDensityGridSide + column];
    });
}

ScopeDensities accumulateScopeDensities(const QImage &image)
{
    ScopeDensities densities;
    if (image.isNull())
        return densities;

    const bool readInPlace =
        image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
    // Other formats are converted once: premultiplied colour becomes straight
    // and deeper channels drop to 8 bits.
    const QImage working = readInPlace ? image : image.convertToFormat(QImage::Format_ARGB32);
    if (working.isNull() || working.width() <= 0 || working.height() <= 0)
        return densities;

    accumulateLumaWaveform(working, densities.waveform);
    accumulateCbCr(working, densities.vectorscope);
    return densities;
}
