#include "analysis/pixel_measurement.h"

#include "stats/statistics_tally.h"
#include "stats/straight_colour.h"

PixelMeasurement measurePixels(const QImage &image, bool withDensities)
{
    PixelMeasurement measurement;
    if (withDensities && straightReadingsAgree(image.format())) {
        StatisticsTally tally;
        measurement.densities = accumulateScopeDensitiesAndStatistics(image, tally);
        measurement.statistics = finishStatistics(tally, image);
        return measurement;
    }
    measurement.statistics = computePixelStatistics(image);
    if (withDensities)
        measurement.densities = accumulateScopeDensities(image);
    return measurement;
}
