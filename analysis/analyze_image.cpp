#include "analysis/analyze_image.h"

#include "analysis/scope_rendering.h"
#include "common/quality_names.h"
#include "common/side_task.h"
#include "decode/input_decoding.h"
#include "decode/source_description.h"
#include "measure/band_measurement.h"
#include "measure/pixel_measurement.h"
#include "qc/quality_document.h"
#include "qc/thumbnail.h"
#include "result/result_document.h"
#include "scopes/plot_look.h"
#include "scopes/scope_catalogue.h"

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

// Both density grids are filled when any scope that reads them runs, or
// when the quality figures, which read them, are asked for.
bool needsDensityGrids(const ScopeSet &scopes, const AnalysisOptions &options)
{
    bool needed = options.withQuality;
    for (const ScopeEntry &scope : scopeCatalogue())
        needed = needed || (scope.readsDensityGrids && scopes.contains(scope.kind));
    return needed;
}

// thumbnail.jpg and qc.json. A thumbnail that cannot be encoded comes back
// empty, and the driver stores nothing empty.
QList<QualityFile> qualityFiles(QSize displayedSize, const PixelMeasurement &measurement,
                                const SourceDescription &source)
{
    const QualityMeasurement &quality = *measurement.quality;
    const QByteArray thumbnail = thumbnailJpeg(thumbnailImage(quality.area, quality.orientation));
    const QualityFigures figures =
        qualityFigures(displayedSize,
                       {measurement.statistics, measurement.densities, quality.extremes, quality.visible, quality.deep},
                       source);
    return {QualityFile{quality_names::kThumbnailFile, thumbnail},
            QualityFile{quality_names::kQualityFile, qualityDocument(figures)}};
}

// What the file says of itself, read from its headers before the decode;
// the reader that has read the header finds the device where it left it.
SourceDescription describeOpenedSource(OpenedInput &input)
{
    QIODevice &device = input.device();
    const qint64 position = device.pos();
    SourceDescription source = describeSource(device, input.decoder);
    device.seek(position);
    return source;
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
    const bool withDensities = needsDensityGrids(scopes, options);

    std::optional<SideTask> fontSetUp;
    MeasuredImage measured;
    SourceDescription source;
    {
        OpenedInput input = openInput(inputPath, options.tool);
        if (input.problem != DecodeProblem::None)
            return reportOnly(inputProblemData(input.problem, input.suffix, input.statedPixels));
        if (options.withQuality)
            source = describeOpenedSource(input);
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

    const QJsonArray statistics = statisticsRows(measured.displayedSize, measured.measurement->statistics);

    if (fontSetUp)
        fontSetUp->wait();
    const QList<DrawnScope> drawn = renderScopes(*measured.measurement, scopes, deadline, options.threads);
    QList<QualityFile> quality;
    if (options.withQuality && !deadline.passed())
        quality = qualityFiles(measured.displayedSize, *measured.measurement, source);
    if (deadline.passed())
        return reportOnly(deadlineData(deadline.budgetMs()));

    ScopeRows drawnRows = scopeRows(drawn);
    AnalysisResult result;
    result.scopeImages = std::move(drawnRows.images);
    result.qualityFiles = std::move(quality);
    result.data = measuredData(statistics, drawnRows.rows);
    return result;
}
