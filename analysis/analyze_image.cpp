#include "analysis/analyze_image.h"

#include "analysis/decode_watchdog.h"
#include "analysis/input_decoding.h"
#include "analysis/pixel_measurement.h"
#include "analysis/result_rows.h"
#include "app/atomic_write.h"
#include "app/directory_handle.h"
#include "scopes/cbcr_vectorscope.h"
#include "scopes/luma_waveform.h"
#include "scopes/rgb_histogram.h"
#include "scopes/scope_densities.h"
#include "stats/pixel_statistics.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>

#include <cmath>
#include <utility>

namespace {

const QString kHistogramFile = QStringLiteral("rgb-histogram.png");
const QString kWaveformFile = QStringLiteral("waveform.png");
const QString kVectorscopeFile = QStringLiteral("vectorscope.png");

// A scope image that cannot be stored fails the whole run: no rows survive.
AnalysisOutcome failedOutcome()
{
    return AnalysisOutcome();
}

AnalysisOutcome malformed(const QString &message)
{
    return errorOutcome(QStringLiteral("UnsupportedOrMalformed"), message);
}

AnalysisOutcome problemReport(const DecodedInput &input)
{
    switch (input.problem) {
    case DecodeProblem::NotARegularFile:
        return errorOutcome(QStringLiteral("ReadError"),
                            QStringLiteral("the input does not exist or is not a regular file"));
    case DecodeProblem::UnsupportedSuffix:
        return malformed(QStringLiteral("'%1' is not a supported image extension").arg(input.suffix));
    case DecodeProblem::NotAnImage:
        return malformed(QStringLiteral("the file cannot be decoded as an image"));
    case DecodeProblem::NoDimensions:
        return malformed(QStringLiteral("the image reports no usable dimensions"));
    case DecodeProblem::OverBudget:
        return errorOutcome(QStringLiteral("QueryError"),
                            QStringLiteral("the image has %1 pixels, which exceeds the 100 million pixel budget")
                                .arg(input.statedPixels, 0, 10));
    case DecodeProblem::DecodeFailed:
    case DecodeProblem::None:
        break;
    }
    return malformed(QStringLiteral("the file could not be decoded into an image"));
}

// Halves go away from zero; the result stays a double.
double roundedToTenth(double mean)
{
    return std::round(mean * 10.0) / 10.0;
}

void appendStatisticsRows(QJsonArray &rows, const QImage &image, const PixelStatistics &stats)
{
    appendIntegerRow(rows, QStringLiteral("Width"), qint64(image.width()));
    appendIntegerRow(rows, QStringLiteral("Height"), qint64(image.height()));
    appendIntegerRow(rows, QStringLiteral("Pixels"), qint64(stats.pixels));
    appendRow(rows, QStringLiteral("Mean R"), roundedToTenth(stats.meanR));
    appendRow(rows, QStringLiteral("Mean G"), roundedToTenth(stats.meanG));
    appendRow(rows, QStringLiteral("Mean B"), roundedToTenth(stats.meanB));
    appendIntegerRow(rows, QStringLiteral("Alpha Pixels"), qint64(stats.alphaPixels));
    appendIntegerRow(rows, QStringLiteral("Clipped R"), qint64(stats.clippedR));
    appendIntegerRow(rows, QStringLiteral("Clipped G"), qint64(stats.clippedG));
    appendIntegerRow(rows, QStringLiteral("Clipped B"), qint64(stats.clippedB));
    appendIntegerRow(rows, QStringLiteral("Shadow R"), qint64(stats.shadowR));
    appendIntegerRow(rows, QStringLiteral("Shadow G"), qint64(stats.shadowG));
    appendIntegerRow(rows, QStringLiteral("Shadow B"), qint64(stats.shadowB));
}

} // namespace

AnalysisOutcome analyzeImage(const QString &inputPath, const ScopeImageStore &storeScopeImage,
                             const ScopeSet &scopes, quint32 deadlineMs,
                             const std::function<void()> &onDecodeOverrun)
{
    QElapsedTimer timer;
    timer.start();
    const auto deadlinePassed = [&timer, deadlineMs] { return timer.elapsed() >= qint64(deadlineMs); };

    DecodedInput input;
    {
        const DecodeWatchdog watchdog(timer, deadlineMs, onDecodeOverrun);
        input = decodeInput(inputPath);
    }
    if (input.problem != DecodeProblem::None)
        return problemReport(input);
    QImage image = std::move(input.image);

    if (deadlineMs == 0 || deadlinePassed())
        return deadlineOutcome(deadlineMs);

    const bool histogramRuns = scopes.contains(ScopeKind::Histogram);
    const bool waveformRuns = scopes.contains(ScopeKind::Waveform);
    const bool vectorscopeRuns = scopes.contains(ScopeKind::Vectorscope);
    // Both density grids are filled when either of their scopes runs.
    const PixelMeasurement measurement = measurePixels(image, waveformRuns || vectorscopeRuns);
    const PixelStatistics &stats = measurement.statistics;
    const ScopeDensities &densities = measurement.densities;
    QJsonArray rows;
    appendStatisticsRows(rows, image, stats);
    image = QImage(); // the decoded pixels are not needed while the scopes are drawn

    if (deadlinePassed())
        return deadlineOutcome(deadlineMs);

    if (histogramRuns) {
        const HistogramPlot plot = renderRgbHistogram(stats);
        appendRow(rows, QStringLiteral("Histogram Y Scale"), plot.yScale);
        if (!storeScopeImage(kHistogramFile, plot.png))
            return failedOutcome();
        appendRow(rows, QStringLiteral("RGB Histogram"), imageArtifact(kHistogramFile));
    }
    if (waveformRuns) {
        if (deadlinePassed())
            return deadlineOutcome(deadlineMs);
        if (!storeScopeImage(kWaveformFile, renderLumaWaveform(densities.waveform).png))
            return failedOutcome();
        appendRow(rows, QStringLiteral("Waveform"), imageArtifact(kWaveformFile));
    }
    if (vectorscopeRuns) {
        if (deadlinePassed())
            return deadlineOutcome(deadlineMs);
        if (!storeScopeImage(kVectorscopeFile, renderCbCrVectorscope(densities.vectorscope).png))
            return failedOutcome();
        appendRow(rows, QStringLiteral("Vectorscope"), imageArtifact(kVectorscopeFile));
    }

    appendRow(rows, QStringLiteral("Vantrel Analysis Convention"), conventionText());
    AnalysisOutcome outcome;
    outcome.data = wrapRows(rows);
    outcome.status = 0;
    return outcome;
}

AnalysisOutcome analyzeImage(const QString &inputPath, const QDir &outputDir, const ScopeSet &scopes,
                             quint32 deadlineMs)
{
    const DirectoryHandle dir = openDirectory(outputDir.path());
    const ScopeImageStore store = [&dir](const QString &fileName, const QByteArray &png) {
        return writeFileAt(dir.fd, fileName.toUtf8(), png);
    };
    return analyzeImage(inputPath, store, scopes, deadlineMs);
}
