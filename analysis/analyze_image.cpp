#include "analysis/analyze_image.h"

#include "analysis/scope_rendering.h"
#include "common/quality_names.h"
#include "common/side_task.h"
#include "decode/input_decoding.h"
#include "measure/band_measurement.h"
#include "measure/pixel_measurement.h"
#include "qc/quality_document.h"
#include "qc/thumbnail.h"
#include "result/result_document.h"
#include "scopes/plot_look.h"
#include "stats/rounding.h"

#include <QJsonArray>

#include <optional>

// The flow of one analysis:
//   1. open the input and read its header (decode/input_decoding), and set
//      up the labels' font beside the decode;
//   2. decode and measure it: in bands, counted while the decoder goes on
//      (decode/band_decoding, measure/band_measurement), or else decoded
//      whole by Qt's reader and then measured (measure/pixel_measurement);
//   3. draw and encode the chosen scopes, side by side (scope_rendering);
//   4. hand the images and the rows to the driver, which writes the files.
// One Deadline is asked after each band, after the measurement, between the
// scopes and after the drawing; a stage still running when it runs out is
// left to the caller's alarm on the same deadline (DeadlineAlarm in app/).
// One ThreadBudget decides what runs side by side.

using namespace result_names;

namespace {

struct MeasuredImage
{
    DecodeProblem problem = DecodeProblem::None;
    bool deadlinePassed = false;
    QSize displayedSize;
    std::optional<PixelMeasurement> measurement; // set when measured: its grids are large
};

// Decodes in bands and counts them as they come. Empty when the band path
// does not take this input, or gave up on it part way: nothing it counted
// is kept.
std::optional<MeasuredImage> measureInBands(OpenedInput &input, bool withDensities, const Deadline &deadline,
                                            const AnalysisOptions &options)
{
    const BandDecoder decodeInBands = bandDecoderFor(*options.bandDecoders, input.decoder);
    if (!decodeInBands)
        return std::nullopt;
    BandPlan plan;
    plan.statedSize = input.statedSize;
    plan.statedFormat = input.statedFormat;
    plan.orientation = statedOrientation(input);
    plan.withDensities = withDensities;
    plan.withQuality = options.withQuality;
    plan.threads = options.threads;
    plan.deadline = deadline;
    BandMeasurement bands(plan);

    input.device().seek(0);
    const bool decoded = decodeInBands(input.device(), bands);
    std::optional<PixelMeasurement> measurement = bands.finish(decoded);
    MeasuredImage measured;
    if (bands.stoppedAtDeadline()) {
        measured.deadlinePassed = true;
        return measured;
    }
    if (!measurement) {
        rewindInput(input);
        return std::nullopt;
    }
    measured.displayedSize = bands.displayedSize();
    measured.measurement = std::move(measurement);
    return measured;
}

MeasuredImage measureWholeImage(OpenedInput &input, bool withDensities, const ThreadBudget &threads,
                                bool withQuality)
{
    DecodedInput decoded = decodeWholeImage(input);
    MeasuredImage measured;
    measured.problem = decoded.problem;
    if (decoded.problem != DecodeProblem::None)
        return measured;
    measured.displayedSize = decoded.image.size();
    measured.measurement.emplace(
        measurePixels(decoded.image, withDensities, threads, withQuality));
    return measured;
}

void appendStatisticsRows(QJsonArray &table, QSize size, const PixelStatistics &stats)
{
    appendIntegerRow(table, rows::kWidth, qint64(size.width()));
    appendIntegerRow(table, rows::kHeight, qint64(size.height()));
    appendIntegerRow(table, rows::kPixels, qint64(stats.pixels));
    appendRow(table, rows::kMeanR, roundedTo(stats.meanR, 10.0));
    appendRow(table, rows::kMeanG, roundedTo(stats.meanG, 10.0));
    appendRow(table, rows::kMeanB, roundedTo(stats.meanB, 10.0));
    appendIntegerRow(table, rows::kAlphaPixels, qint64(stats.alphaPixels));
    appendIntegerRow(table, rows::kClippedR, qint64(stats.clippedR));
    appendIntegerRow(table, rows::kClippedG, qint64(stats.clippedG));
    appendIntegerRow(table, rows::kClippedB, qint64(stats.clippedB));
    appendIntegerRow(table, rows::kShadowR, qint64(stats.shadowR));
    appendIntegerRow(table, rows::kShadowG, qint64(stats.shadowG));
    appendIntegerRow(table, rows::kShadowB, qint64(stats.shadowB));
}

// The scope rows and images in their fixed order: histogram, waveform,
// vectorscope.
void appendScopes(AnalysisResult &result, QJsonArray &table, ScopePlots plots)
{
    const auto append = [&](const QString &rowName, const QString &fileName, const QByteArray &png) {
        result.scopeImages.append(ScopeImage{fileName, png});
        appendRow(table, rowName, imageArtifact(fileName));
    };
    if (plots.histogram) {
        appendRow(table, rows::kHistogramYScale, plots.histogram->yScale);
        append(rows::kHistogram, kHistogramFile, plots.histogram->png);
    }
    if (plots.waveform)
        append(rows::kWaveform, kWaveformFile, plots.waveform->png);
    if (plots.vectorscope)
        append(rows::kVectorscope, kVectorscopeFile, plots.vectorscope->png);
}

// thumbnail.jpg and qc.json. A thumbnail that cannot be encoded comes back
// empty, and the driver stores nothing empty.
QList<QualityFile> qualityFiles(QSize displayedSize, const PixelMeasurement &measurement)
{
    const QualityMeasurement &quality = *measurement.quality;
    const QByteArray thumbnail = thumbnailJpeg(thumbnailImage(quality.area, quality.orientation));
    const QualityFigures figures =
        qualityFigures(displayedSize, measurement.statistics, measurement.densities, quality.extremes);
    return {QualityFile{quality_names::kThumbnailFile, thumbnail},
            QualityFile{quality_names::kQualityFile, qualityDocument(figures)}};
}

AnalysisResult reportOnly(const QJsonObject &data)
{
    AnalysisResult result;
    result.data = data;
    return result;
}

} // namespace

AnalysisResult analyzeImage(const QString &inputPath, const ScopeSet &scopes, const Deadline &deadline,
                            const AnalysisOptions &options)
{
    // Both density grids are filled when either of their scopes runs, or
    // when the quality figures, which read them, are asked for.
    const bool withDensities = scopes.contains(ScopeKind::Waveform) || scopes.contains(ScopeKind::Vectorscope) ||
                               options.withQuality;

    std::optional<SideTask> fontSetUp;
    MeasuredImage measured;
    {
        OpenedInput input = openInput(inputPath, options.tool);
        if (input.problem != DecodeProblem::None)
            return reportOnly(inputProblemData(input.problem, input.suffix, input.statedPixels));
        if (!scopes.isEmpty())
            fontSetUp.emplace(options.threads, preparePlotText);

        std::optional<MeasuredImage> inBands = measureInBands(input, withDensities, deadline, options);
        measured = inBands ? std::move(*inBands)
                           : measureWholeImage(input, withDensities, options.threads, options.withQuality);
    }
    if (measured.problem != DecodeProblem::None)
        return reportOnly(inputProblemData(measured.problem, QString(), 0));
    if (measured.deadlinePassed || deadline.passed())
        return reportOnly(deadlineData(deadline.budgetMs()));

    QJsonArray table;
    appendStatisticsRows(table, measured.displayedSize, measured.measurement->statistics);

    if (fontSetUp)
        fontSetUp->wait();
    ScopePlots plots = renderScopes(*measured.measurement, scopes, deadline, options.threads);
    QList<QualityFile> quality;
    if (options.withQuality && !deadline.passed())
        quality = qualityFiles(measured.displayedSize, *measured.measurement);
    if (deadline.passed())
        return reportOnly(deadlineData(deadline.budgetMs()));

    AnalysisResult result;
    result.qualityFiles = std::move(quality);
    appendScopes(result, table, std::move(plots));
    appendRow(table, rows::kConvention, conventionText());
    result.data = wrapRows(table);
    return result;
}
