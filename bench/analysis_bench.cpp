// Micro-benchmarks of the analysis after decoding, per decoder format, and
// of each renderer and the PNG encoding. Compare the rows of one run with
// each other (bench/run-micro prints the ratios), never with fixed times.
// The sweep with and without the quality pass shows what vantrel-qc adds to
// vantrel's sweep, and the quality tally alone where that cost lies.

#include "bench_images.h"

#include "measure/pixel_measurement.h"
#include "qc/thumbnail.h"

#include "scopes/cbcr_vectorscope.h"
#include "scopes/density_plot.h"
#include "scopes/luma_waveform.h"
#include "scopes/rgb_histogram.h"
#include "scopes/scope_densities.h"
#include "stats/pixel_statistics.h"
#include "stats/quality_tally.h"
#include "tests/support/qpainter_scopes.h"
#include "tests/support/whole_image.h"

#include <QBuffer>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <map>

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

const QImage &benchImage(QImage::Format format)
{
    static std::map<int, QImage> images;
    auto found = images.find(int(format));
    if (found == images.end())
        found = images.emplace(int(format), photoLikeImage(kWidth, kHeight, format)).first;
    return found->second;
}

void setPixelsProcessed(benchmark::State &state)
{
    state.SetItemsProcessed(state.iterations() * qint64(kWidth) * kHeight);
}

void statistics(benchmark::State &state, QImage::Format format)
{
    const QImage &image = benchImage(format);
    for (auto _ : state)
        benchmark::DoNotOptimize(computePixelStatistics(image));
    setPixelsProcessed(state);
}

void densities(benchmark::State &state, QImage::Format format)
{
    const QImage &image = benchImage(format);
    for (auto _ : state)
        benchmark::DoNotOptimize(accumulateScopeDensities(image));
    setPixelsProcessed(state);
}

// The one sweep over the pixels, as vantrel makes it, and as vantrel-qc
// makes it with the quality pass along.
void sweep(benchmark::State &state, QImage::Format format, bool withQuality)
{
    const QImage &image = benchImage(format);
    for (auto _ : state)
        benchmark::DoNotOptimize(measurePixels(image, true, inlineThreadBudget(), withQuality));
    setPixelsProcessed(state);
}

// The quality pass alone: the extremes and the thumbnail's area sums.
void qualityTally(benchmark::State &state, QImage::Format format)
{
    const QImage &image = benchImage(format);
    const QSize cells = storedThumbnailSize(image.size(), QImageIOHandler::TransformationNone);
    for (auto _ : state) {
        QualityTally tally(image.size(), cells);
        tally.addBand(image, 0);
        benchmark::DoNotOptimize(tally.extremes());
        benchmark::DoNotOptimize(tally.takeAreaSums());
    }
    setPixelsProcessed(state);
}

// Everything the tool does between decoding and writing files.
void analysis(benchmark::State &state, QImage::Format format)
{
    const QImage &image = benchImage(format);
    for (auto _ : state) {
        const PixelMeasurement m = measurePixels(image, true);
        benchmark::DoNotOptimize(renderRgbHistogram(m.statistics));
        benchmark::DoNotOptimize(renderLumaWaveform(m.densities.waveform));
        benchmark::DoNotOptimize(renderCbCrVectorscope(m.densities.vectorscope));
    }
    setPixelsProcessed(state);
}

const ScopeDensities &photoDensities()
{
    static const ScopeDensities d = accumulateScopeDensities(benchImage(QImage::Format_RGB32));
    return d;
}

void BM_RenderHistogram(benchmark::State &state)
{
    const PixelStatistics stats = computePixelStatistics(benchImage(QImage::Format_RGB32));
    for (auto _ : state)
        benchmark::DoNotOptimize(renderRgbHistogram(stats));
}
BENCHMARK(BM_RenderHistogram)->Unit(benchmark::kMillisecond);

// The photo's counts with every odd bin moved into the even one below it,
// as after stretching its levels: a comb, the worst case for QPainter's
// rasteriser. Arg 0 is the photo, 1 the comb; painting 0 is QPainter's
// fillPath and strokePath, 1 the column strips the tool uses.
void BM_RenderHistogramShape(benchmark::State &state)
{
    PixelStatistics stats = computePixelStatistics(benchImage(QImage::Format_RGB32));
    if (state.range(0) == 1) {
        for (ChannelHistogram *bins : {&stats.histogramR, &stats.histogramG, &stats.histogramB})
            for (std::size_t bin = 0; bin < 256; bin += 2) {
                (*bins)[bin] += (*bins)[bin + 1];
                (*bins)[bin + 1] = 0;
            }
    }
    const bool strips = state.range(1) == 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(strips ? renderRgbHistogram(stats) : renderRgbHistogramWithQPainter(stats));
}
BENCHMARK(BM_RenderHistogramShape)
    ->ArgNames({"comb", "strips"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_RenderWaveform(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(renderLumaWaveform(photoDensities().waveform));
}
BENCHMARK(BM_RenderWaveform)->Unit(benchmark::kMillisecond);

void BM_RenderVectorscope(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(renderCbCrVectorscope(photoDensities().vectorscope));
}
BENCHMARK(BM_RenderVectorscope)->Unit(benchmark::kMillisecond);

// The cells' two drawings, without the encoding: painting 0 is a QPainter
// fillRect per cell, 1 the writes into the canvas the tool uses.
void BM_DrawDensityCells(benchmark::State &state)
{
    const bool waveform = state.range(0) == 0;
    const std::vector<quint8> alphas =
        densityCellAlphas(waveform ? photoDensities().waveform.cells : photoDensities().vectorscope.cells);
    const DensityScopeLook &look = waveform ? lumaWaveformLook() : cbcrVectorscopeLook();
    const bool writes = state.range(1) == 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(writes ? drawDensityScope(look, alphas) : drawDensityScopeWithQPainter(look, alphas));
}
BENCHMARK(BM_DrawDensityCells)
    ->ArgNames({"scope", "writes"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The PNG encoding alone, of each scope's canvas: encodePng, and Qt's
// writer (QImage::save, plugin lookup cached after its first call) making
// the same bytes, the baseline to read encodePng's figures against.
const QImage &scopeCanvas(int scope)
{
    static const QImage canvases[] = {
        renderRgbHistogram(computePixelStatistics(benchImage(QImage::Format_RGB32))).image,
        renderLumaWaveform(photoDensities().waveform).image,
        renderCbCrVectorscope(photoDensities().vectorscope).image,
    };
    return canvases[scope];
}

void BM_EncodePng(benchmark::State &state)
{
    const QImage &canvas = scopeCanvas(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(encodePng(canvas));
}
BENCHMARK(BM_EncodePng)->ArgName("scope")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_EncodePngThroughQt(benchmark::State &state)
{
    const QImage &canvas = scopeCanvas(int(state.range(0)));
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        canvas.save(&buffer, "PNG", -1);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_EncodePngThroughQt)->ArgName("scope")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void registerPerFormat()
{
    for (const BenchFormat &f : benchFormats()) {
        const QImage::Format format = f.format;
        benchmark::RegisterBenchmark((std::string("BM_Statistics/") + f.name).c_str(),
                                     [format](benchmark::State &s) { statistics(s, format); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_Densities/") + f.name).c_str(),
                                     [format](benchmark::State &s) { densities(s, format); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_Analysis/") + f.name).c_str(),
                                     [format](benchmark::State &s) { analysis(s, format); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_Sweep/") + f.name).c_str(),
                                     [format](benchmark::State &s) { sweep(s, format, false); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_SweepWithQuality/") + f.name).c_str(),
                                     [format](benchmark::State &s) { sweep(s, format, true); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_QualityTally/") + f.name).c_str(),
                                     [format](benchmark::State &s) { qualityTally(s, format); })
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    registerPerFormat();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
