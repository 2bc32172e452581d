// libFuzzer harness for decoding and the pixel sweep alone, without drawing
// or writing anything, so that it runs hundreds of inputs a second where the
// whole analysis runs tens. Each input is written to a file whose suffix the
// environment chooses (VANTREL_FUZZ_SUFFIX: png, jpg, jpeg, bmp, webp, tif or
// tiff; png when unset), since Qt's reader tries the handler the suffix names
// first, and decoded as the tool decodes, within a budget of a few megapixels
// so that no input costs more than a few tens of milliseconds to sweep.
//
// A decoded image is measured with its densities, and the run aborts when the
// measurement breaks what holds for every image: each histogram and each
// density grid sums to the pixel count, every count is within it, every mean
// within 0..255, and the single sweep that fills statistics and densities
// together counts exactly what the statistics' own sweep counts.
//
// For PNG, a custom mutator rewrites every chunk's CRC after libFuzzer's
// mutation; otherwise libpng refuses almost every mutant at its first
// changed chunk and the fuzzer never gets past the checksum.

#include "fuzz_support.h"
#include "png_crc_repair.h"

#include "decode/input_decoding.h"
#include "measure/pixel_measurement.h"
#include "stats/pixel_statistics.h"
#include "tests/support/whole_image.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

using namespace png_crc_repair;

namespace {

// Small enough that the slowest decode and sweep stays in the tens of
// milliseconds under the sanitizers; every decoder path below the budget,
// and the refusal above it, is still reached.
constexpr quint64 kFuzzPixelBudget = 4000000;

QString g_inputPath;
bool g_png = true;

[[noreturn]] void broken(const char *what, const QImage &image)
{
    std::fprintf(stderr, "vantrel-fuzz-sweep: %s (%d x %d, format %d)\n", what, image.width(), image.height(),
                 int(image.format()));
    std::abort();
}

quint64 sumOf(const ChannelHistogram &bins)
{
    return std::accumulate(bins.begin(), bins.end(), quint64(0));
}

quint64 sumOf(const DensityGrid &grid)
{
    return std::accumulate(grid.cells.begin(), grid.cells.end(), quint64(0));
}

bool sameStatistics(const PixelStatistics &a, const PixelStatistics &b)
{
    // The means follow from the same bins in the same order, so they are
    // bit-identical when the bins are.
    return a.histogramR == b.histogramR && a.histogramG == b.histogramG && a.histogramB == b.histogramB
        && a.pixels == b.pixels && a.alphaPixels == b.alphaPixels && a.clippedR == b.clippedR
        && a.clippedG == b.clippedG && a.clippedB == b.clippedB && a.shadowR == b.shadowR
        && a.shadowG == b.shadowG && a.shadowB == b.shadowB && a.meanR == b.meanR && a.meanG == b.meanG
        && a.meanB == b.meanB;
}

void checkMeasurement(const QImage &image, quint64 budget)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        broken("a decoded input without pixels", image);
    const quint64 pixels = quint64(image.width()) * quint64(image.height());
    if (pixels > budget)
        broken("a decoded image over the budget", image);

    const PixelMeasurement measurement = measurePixels(image, true, inlineThreadBudget(), true);
    const PixelStatistics &stats = measurement.statistics;
    if (stats.pixels != pixels)
        broken("Pixels is not width x height", image);
    for (const ChannelHistogram *bins : {&stats.histogramR, &stats.histogramG, &stats.histogramB})
        if (sumOf(*bins) != pixels)
            broken("a histogram that does not sum to Pixels", image);
    for (const quint64 count : {stats.alphaPixels, stats.clippedR, stats.clippedG, stats.clippedB, stats.shadowR,
                                stats.shadowG, stats.shadowB})
        if (count > pixels)
            broken("a count over Pixels", image);
    if (!image.hasAlphaChannel() && stats.alphaPixels != 0)
        broken("translucent pixels in an image without alpha", image);
    for (const double mean : {stats.meanR, stats.meanG, stats.meanB})
        if (!(mean >= 0.0 && mean <= 255.0))
            broken("a mean outside 0..255", image);
    if (sumOf(measurement.densities.waveform) != pixels)
        broken("a waveform grid that does not sum to Pixels", image);
    if (sumOf(measurement.densities.vectorscope) != pixels)
        broken("a vectorscope grid that does not sum to Pixels", image);
    const QualityMeasurement &quality = *measurement.quality;
    if (quality.extremes.all255 > pixels || quality.extremes.all0 > pixels ||
        quality.extremes.all255 > stats.clippedR || quality.extremes.all0 > stats.shadowR)
        broken("more pixels at an end of the range in all channels than in one", image);
    // Every pixel lends its whole area, cells.width() x cells.height() units,
    // to the thumbnail's cells; an opaque one at alpha 255.
    const AreaSums &area = quality.area;
    quint64 alphaArea = 0;
    for (std::size_t cell = 3; cell < area.sums.size(); cell += 4)
        alphaArea += area.sums[cell];
    const quint64 pixelArea = quint64(area.cells.width()) * quint64(area.cells.height());
    if (alphaArea > 255 * pixels * pixelArea || (!image.hasAlphaChannel() && alphaArea != 255 * pixels * pixelArea))
        broken("thumbnail sums that do not cover the image once", image);
    // Formats that take the single sweep must count what the statistics'
    // own sweep counts; for the others this compares the same path.
    if (!sameStatistics(stats, computePixelStatistics(image)))
        broken("the sweep with densities counts other statistics than the statistics alone", image);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_support::silenceQt();
    const QString suffix = fuzz_support::suffixFromEnvironment();
    g_png = suffix.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    static QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "vantrel-fuzz-sweep: no temporary directory\n");
        std::exit(1);
    }
    g_inputPath = work.filePath("input." + suffix);
    if (g_png && !crcRepairWorks()) {
        std::fprintf(stderr, "vantrel-fuzz-sweep: the PNG CRC repair does not restore a valid file\n");
        std::exit(1);
    }
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed)
{
    size = LLVMFuzzerMutate(data, size, maxSize);
    // One mutant in sixteen keeps its broken CRCs, so that libpng's own
    // checksum handling stays in reach.
    if (!g_png || seed % 16 == 0)
        return size;
    return repairPngChunkCrcs(data, size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QFile input(g_inputPath);
    if (!input.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || input.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size)) {
        std::fprintf(stderr, "vantrel-fuzz-sweep: cannot write the input file\n");
        std::abort();
    }
    input.close();

    const DecodedInput decoded = decodeInput(g_inputPath, kFuzzPixelBudget);
    if (decoded.problem == DecodeProblem::OverBudget && decoded.statedPixels <= kFuzzPixelBudget)
        broken("refused as over the budget with a stated size within it", decoded.image);
    if (decoded.problem != DecodeProblem::None) {
        if (!decoded.image.isNull())
            broken("a decode problem that still hands over an image", decoded.image);
        return 0;
    }
    checkMeasurement(decoded.image, kFuzzPixelBudget);
    return 0;
}
