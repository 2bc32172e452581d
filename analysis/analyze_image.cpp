#include "analysis/analyze_image.h"

#include "analysis/image_decoding.h"
#include "analysis/pixel_measurement.h"
#include "analysis/result_rows.h"
#include "analysis/scope_image_file.h"
#include "scopes/cbcr_vectorscope.h"
#include "scopes/luma_waveform.h"
#include "scopes/rgb_histogram.h"
#include "scopes/scope_densities.h"
#include "stats/pixel_statistics.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QSet>

#include <cmath>

namespace {

const QSet<QString> &acceptedSuffixes()
{
    static const QSet<QString> suffixes = {
        QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("bmp"),
        QStringLiteral("webp"), QStringLiteral("tif"), QStringLiteral("tiff")};
    return suffixes;
}

const QString kHistogramFile = QStringLiteral("rgb-histogram.png");
const QString kWaveformFile = QStringLiteral("waveform.png");
const QString kVectorscopeFile = QStringLiteral("vectorscope.png");

bool storeScopeImage(const QDir &outputDir, const QString &fileName, const QByteArray &png)
{
    return writeScopeImage(outputDir.filePath(fileName), png);
}

// A scope image that cannot be stored fails the whole run: no rows survive.
AnalysisOutcome failedOutcome()
{
    return AnalysisOutcome();
}

AnalysisOutcome malformed(const QString &message)
{
    return errorOutcome(QStringLiteral("UnsupportedOrMalformed"), message);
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

AnalysisOutcome analyzeImage(const QString &inputPath, const QDir &outputDir, const ScopeSet &scopes,
                             quint32 deadlineMs)
{
    QElapsedTimer timer;
    timer.start();
    const auto deadlinePassed = [&timer, deadlineMs] { return timer.elapsed() >= qint64(deadlineMs); };

    const QFileInfo input(inputPath);
    if (!input.exists() || !input.isFile())
        return errorOutcome(QStringLiteral("ReadError"),
                            QStringLiteral("the input does not exist or is not a regular file"));

    const QString suffix = input.suffix().toLower();
    if (!acceptedSuffixes().contains(suffix))
        return malformed(QStringLiteral("'%1' is not a supported image extension").arg(suffix));

    // An empty file holds no image, and is not opened: kernel files such as
    // /proc/kmsg state a size of 0 and block their reader indefinitely.
    if (input.size() == 0)
        return malformed(QStringLiteral("the file cannot be decoded as an image"));

    QImageReader reader(inputPath, QByteArray());
    configureReader(reader);
    if (!reader.canRead())
        return malformed(QStringLiteral("the file cannot be decoded as an image"));

    const QSize statedSize = reader.size();
    if (!statedSize.isValid() || statedSize.width() <= 0 || statedSize.height() <= 0)
        return malformed(QStringLiteral("the image reports no usable dimensions"));

    const quint64 statedPixels = quint64(statedSize.width()) * quint64(statedSize.height());
    if (statedPixels > kPixelBudget)
        return errorOutcome(QStringLiteral("QueryError"),
                            QStringLiteral("the image has %1 pixels, which exceeds the 100 million pixel budget")
                                .arg(statedPixels, 0, 10));

    QImage image;
    if (!decodeImage(reader, image))
        return malformed(QStringLiteral("the file could not be decoded into an image"));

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
        if (!storeScopeImage(outputDir, kHistogramFile, plot.png))
            return failedOutcome();
        appendRow(rows, QStringLiteral("RGB Histogram"), imageArtifact(kHistogramFile));
    }
    if (waveformRuns) {
        if (deadlinePassed())
            return deadlineOutcome(deadlineMs);
        if (!storeScopeImage(outputDir, kWaveformFile, renderLumaWaveform(densities.waveform).png))
            return failedOutcome();
        appendRow(rows, QStringLiteral("Waveform"), imageArtifact(kWaveformFile));
    }
    if (vectorscopeRuns) {
        if (deadlinePassed())
            return deadlineOutcome(deadlineMs);
        if (!storeScopeImage(outputDir, kVectorscopeFile, renderCbCrVectorscope(densities.vectorscope).png))
            return failedOutcome();
        appendRow(rows, QStringLiteral("Vectorscope"), imageArtifact(kVectorscopeFile));
    }

    appendRow(rows, QStringLiteral("Vantrel Analysis Convention"), conventionText());
    AnalysisOutcome outcome;
    outcome.data = wrapRows(rows);
    outcome.status = 0;
    return outcome;
}
