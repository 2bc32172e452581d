/*
 * Gathers statistics and optional densities band by band until finish() hands both over. The pixel
 * total comes from the stored size, not from the bands received.
 */
#include "analysis/pixel_measurement.h"

#include "stats/straight_colour.h"

PixelMeasurer::PixelMeasurer(QSize storedSize, QImageIOHandler::Transformations orientation, bool withDensities)
    : pixels(storedSize.isEmpty() ? 0 : quint64(storedSize.width()) * quint64(storedSize.height()))
{
    if (withDensities)
        densities.emplace(storedSize, orientation);
}

void PixelMeasurer::addBand(const QImage &band, int firstStoredRow)
{
    // Here the density sweep fills the tally too, so counting the statistics again would count the
    // band twice.
    if (densities && straightReadingsAgree(band.format())) {
        densities->addBand(band, firstStoredRow, tally);
        return;
    }
    countStatistics(band, tally);
    if (densities)
        densities->addBand(band, firstStoredRow);
}

PixelMeasurement PixelMeasurer::finish()
{
    PixelMeasurement measurement;
    measurement.statistics = finishStatistics(tally, pixels);
    if (densities)
        measurement.densities = densities->densities();
    return measurement;
}

PixelMeasurement measurePixels(const QImage &image, bool withDensities)
{
    // A null image gets an empty size, which makes the pixel total 0.
    PixelMeasurer measurer(image.isNull() ? QSize() : image.size(), QImageIOHandler::TransformationNone,
                           withDensities);
    measurer.addBand(image, 0);
    return measurer.finish();
}
