#pragma once

// The tool counts in bands (measure/). The tests, fuzzers and benchmarks
// also want each step over a whole image in one call, to hold the bands
// against and to time each step alone: built here on the tool's own
// functions, so that the tool's headers carry none of them.

#include "decode/input_decoding.h"
#include "scopes/scope_densities.h"
#include "stats/pixel_statistics.h"
#include "stats/statistics_tally.h"

#include <QImage>
#include <QImageIOHandler>
#include <QString>

// Checks, opens and decodes the input at inputPath in one, as vantrel does.
inline DecodedInput decodeInput(const QString &inputPath, quint64 pixelBudget = kPixelBudget)
{
    OpenedInput input = openInput(inputPath, ImageTool::Vantrel, pixelBudget);
    return decodeWholeImage(input);
}

// Counts every pixel of the image exactly once, in whatever format it was
// decoded. A null or empty image gives the all-zero record.
inline PixelStatistics computePixelStatistics(const QImage &image)
{
    StatisticsTally tally;
    countStatistics(image, tally);
    const bool empty = image.isNull() || image.width() <= 0 || image.height() <= 0;
    return finishStatistics(tally, empty ? 0 : quint64(image.width()) * quint64(image.height()));
}

// The densities of a whole decoded image, as displayed. Each grid's cells
// sum to the image's pixel count; a null or empty image leaves both at 0.
inline ScopeDensities accumulateScopeDensities(const QImage &image)
{
    ScopeDensityTally tally(image.size(), QImageIOHandler::TransformationNone);
    tally.addBand(image, 0);
    return tally.takeDensities();
}
