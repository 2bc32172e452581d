// libFuzzer harness for the three scope renderers alone: the input bytes
// describe synthetic histograms and density grids (all zero, one cell, combs,
// sparse scatters, dense fields, uniform fills, ramps over many orders of
// magnitude), which are drawn and encoded as the tool draws them. No image is
// decoded, so the fuzzer reaches shapes of data that real pictures rarely give,
// such as one cell holding the whole budget beside cells of one pixel.
//
// Every grid and every histogram channel sums to at most the pixel budget, as
// the densities of any decodable image do. A run aborts when a plot is not of
// its fixed size or its PNG does not decode back to the drawn pixels.

#include "fuzz_support.h"

#include "scopes/cbcr_vectorscope.h"
#include "scopes/density_grid.h"
#include "scopes/luma_waveform.h"
#include "scopes/rgb_histogram.h"
#include "stats/pixel_statistics.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr quint64 kBudget = 100000000;

[[noreturn]] void broken(const char *what, const char *plot)
{
    std::fprintf(stderr, "vantrel-fuzz-render: %s: %s\n", plot, what);
    std::abort();
}

// Reads the input front to back; once it runs dry every read gives 0, so any
// prefix of an input still describes complete data.
struct ByteReader
{
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    quint64 byte() { return at < size ? data[at++] : 0; }

    quint64 bytes(int count)
    {
        quint64 value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | byte();
        return value;
    }

    // A count drawn from the magnitudes that matter for a log scale: the
    // smallest, the budget's edges and everything between.
    quint64 count()
    {
        switch (byte() % 8) {
        case 0: return 0;
        case 1: return 1;
        case 2: return byte();
        case 3: return bytes(2);
        case 4: return bytes(3);
        case 5: return bytes(4) % (kBudget + 1);
        case 6: return kBudget - byte();
        default: return kBudget;
        }
    }
};

// Adds to cells without letting their total pass the budget.
struct CappedCells
{
    std::vector<quint64> &cells;
    quint64 total = 0;

    void add(size_t index, quint64 count)
    {
        const quint64 room = kBudget - total;
        const quint64 added = std::min(count, room);
        cells[index % cells.size()] += added;
        total += added;
    }
};

void fillCounts(ByteReader &in, std::vector<quint64> &cells)
{
    CappedCells capped{cells};
    const size_t n = cells.size();
    switch (in.byte() % 7) {
    case 0: // all zero
        break;
    case 1: { // one cell
        const size_t index = in.bytes(2);
        capped.add(index, in.count());
        break;
    }
    case 2: { // a comb of equal teeth
        const size_t start = in.bytes(2) % n;
        const size_t step = 1 + in.bytes(2) % n;
        const quint64 tooth = in.count();
        for (size_t i = start; i < n; i += step)
            capped.add(i, tooth);
        break;
    }
    case 3: { // a sparse scatter
        const int points = int(in.byte());
        for (int k = 0; k < points; ++k) {
            const size_t index = in.bytes(2);
            capped.add(index, in.count());
        }
        break;
    }
    case 4: { // a dense field from the remaining bytes, repeated
        const size_t from = in.at;
        const size_t length = in.size - std::min(in.size, from);
        const int shift = int(in.byte() % 24);
        for (size_t i = 0; i < n && length > 0; ++i)
            capped.add(i, quint64(in.data[from + i % length]) << shift);
        break;
    }
    case 5: { // every cell the same
        const quint64 each = in.count() / n;
        const quint64 remainder = in.byte(); // the first cells get one more
        for (size_t i = 0; i < n; ++i)
            capped.add(i, each + (i < remainder ? 1 : 0));
        break;
    }
    default: { // a geometric ramp across orders of magnitude
        const double ratio = 1.0 + double(in.byte() + 1) / 64.0;
        double value = 1.0;
        for (size_t i = 0; i < n; ++i) {
            capped.add(i, quint64(std::min(value, double(kBudget))));
            value *= ratio;
        }
        break;
    }
    }
}

void fillHistogram(ByteReader &in, ChannelHistogram &bins)
{
    std::vector<quint64> cells(bins.size(), 0);
    fillCounts(in, cells);
    std::copy(cells.begin(), cells.end(), bins.begin());
}

void checkPlot(const QImage &image, const QByteArray &png, int width, int height, const char *plot)
{
    if (image.width() != width || image.height() != height)
        broken("the drawn image is not of the plot's size", plot);
    const QImage decoded = QImage::fromData(png, "PNG");
    if (decoded.isNull())
        broken("the PNG does not decode", plot);
    if (decoded.width() != width || decoded.height() != height)
        broken("the PNG is not of the plot's size", plot);
    // The canvas is opaque, so both sides compare exactly in straight ARGB.
    if (decoded.convertToFormat(QImage::Format_ARGB32) != image.convertToFormat(QImage::Format_ARGB32))
        broken("the PNG does not hold the drawn pixels", plot);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    fuzz_support::startOffscreenApplication((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ByteReader in{data, size};
    const int which = int(in.byte() % 8); // a bit per renderer, all three when 0
    const bool all = which == 0;

    if (all || (which & 1)) {
        PixelStatistics stats;
        fillHistogram(in, stats.histogramR);
        fillHistogram(in, stats.histogramG);
        fillHistogram(in, stats.histogramB);
        const HistogramPlot plot = renderRgbHistogram(stats);
        checkPlot(plot.image, plot.png, 768, 256, "RGB histogram");
        if (plot.yScale.isEmpty())
            broken("no Y scale", "RGB histogram");
    }
    if (all || (which & 2)) {
        DensityGrid grid;
        fillCounts(in, grid.cells);
        const RenderedPlot plot = renderLumaWaveform(grid);
        checkPlot(plot.image, plot.png, 768, 256, "waveform");
    }
    if (all || (which & 4)) {
        DensityGrid grid;
        fillCounts(in, grid.cells);
        const RenderedPlot plot = renderCbCrVectorscope(grid);
        checkPlot(plot.image, plot.png, 560, 560, "vectorscope");
    }
    return 0;
}
