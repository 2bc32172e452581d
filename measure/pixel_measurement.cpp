/*
 * Turns rows of pixels into one PixelMeasurement: channel tallies, plus scope densities and
 * quality figures where asked for. Bands enter through addBand, which passes them to the counters
 * that are switched on, and finish assembles the result after the last band. Measurers built with
 * the same size and settings can count different rows and be merged before finish; measurePixels
 * does this with the two halves of a large image.
 */
#include "measure/pixel_measurement.h"

#include "common/side_task.h"
#include "qc/thumbnail.h"
#include "stats/pixel_readers.h"
#include "stats/straight_colour.h"

#include <algorithm>

// The pixel total comes from the stated size, not from the rows added, so the result only fits
// once every row has been counted. The factors are widened before multiplying, so a large image
// cannot overflow int.
PixelMeasurer::PixelMeasurer(QSize storedSize, QImageIOHandler::Transformations orientation, bool withDensities,
                             bool withQuality)
    : pixels(storedSize.isEmpty() ? 0 : quint64(storedSize.width()) * quint64(storedSize.height())),
      orientation(orientation)
{
    if (withDensities)
        densities.emplace(storedSize, orientation);
    if (withQuality)
        quality.emplace(storedSize, storedThumbnailSize(storedSize, orientation));
}

namespace {

// The quality pass reads each band a second time; in pieces of about this
// size, the second reading finds the rows still in the processor's cache.
constexpr qsizetype kCachedBytes = qsizetype(256) << 10;

// A view without a copy: the image's memory must outlive it. The stride is passed on because rows
// may be padded, and the colour table because a QImage made over raw memory starts without one.
QImage rowsOf(const QImage &image, int first, int count)
{
    QImage rows(image.constScanLine(first), image.width(), count, image.bytesPerLine(), image.format());
    rows.setColorTable(image.colorTable());
    return rows;
}

} // namespace

void PixelMeasurer::addBand(const QImage &band, int firstStoredRow)
{
    if (!quality) {
        countBand(band, firstStoredRow);
        return;
    }
    chooseQualityTallies(band);
    const int height = band.height();
    // With rows of 16000 bytes, 262144 / 16000 gives pieces of 16 rows. A format whose rows cannot
    // be read alone stays in one piece, and the inner maxima keep a null band from dividing by
    // zero or inverting the clamp's bounds.
    const int pieceRows = readsEachRowAlone(band)
                              ? int(std::clamp<qsizetype>(kCachedBytes / std::max<qsizetype>(band.bytesPerLine(), 1), 1,
                                                          std::max(height, 1)))
                              : std::max(height, 1);
    for (int first = 0; first < height; first += pieceRows) {
        const QImage piece = pieceRows >= height ? band : rowsOf(band, first, std::min(pieceRows, height - first));
        quality->addBand(piece, firstStoredRow + first);
        if (visible)
            visible->addBand(piece);
        if (deep)
            deep->addBand(piece);
        countBand(piece, firstStoredRow + first);
    }
}

// Decided once, by the first band that is not null; later bands are taken to share its format.
void PixelMeasurer::chooseQualityTallies(const QImage &band)
{
    if (qualityTalliesChosen || band.isNull())
        return;
    qualityTalliesChosen = true;
    if (band.hasAlphaChannel())
        visible.emplace();
    if (holdsDeepSamples(band.format()))
        deep.emplace();
}

void PixelMeasurer::countBand(const QImage &band, int firstStoredRow)
{
    // Here one pass fills both densities and tally; going on to countStatistics as well would
    // count the band twice.
    if (densities && straightReadingsAgree(band.format())) {
        densities->addBand(band, firstStoredRow, tally);
        return;
    }
    countStatistics(band, tally);
    if (densities)
        densities->addBand(band, firstStoredRow);
}

namespace {

// A measurer that has seen no band has no tally yet, so either side may be empty.
template <typename Tally>
void mergeTally(std::optional<Tally> &into, std::optional<Tally> &from)
{
    if (!from)
        return;
    if (into)
        into->merge(*from);
    else
        into = std::move(from);
}

} // namespace

// The pixel total is not summed, since both sides already hold that of the whole image. The other
// measurer may be left moved from.
void PixelMeasurer::merge(PixelMeasurer &other)
{
    for (int v = 0; v < 256; ++v) {
        tally.red[v] += other.tally.red[v];
        tally.green[v] += other.tally.green[v];
        tally.blue[v] += other.tally.blue[v];
    }
    tally.alphaPixels += other.tally.alphaPixels;
    if (densities && other.densities)
        densities->merge(*other.densities);
    if (quality && other.quality)
        quality->merge(*other.quality);
    mergeTally(visible, other.visible);
    mergeTally(deep, other.deep);
}

PixelMeasurement PixelMeasurer::finish()
{
    // Made whole in one go: a default measurement would first zero grids
    // only to have them replaced.
    PixelMeasurement measurement{finishStatistics(tally, pixels),
                                 densities ? densities->takeDensities() : ScopeDensities(), std::nullopt};
    if (quality)
        measurement.quality = QualityMeasurement{quality->extremes(), quality->takeAreaSums(), orientation,
                                                 visible ? std::optional<VisibleDeltas>(visible->take()) : std::nullopt,
                                                 deep ? std::optional<DeepCounts>(deep->take()) : std::nullopt};
    return measurement;
}

namespace {

// Below this, a second thread costs more than it saves.
constexpr quint64 kPixelsWorthHalving = 1u << 20;

} // namespace

PixelMeasurement measurePixels(const QImage &image, bool withDensities, const ThreadBudget &threads,
                               bool withQuality)
{
    const QSize size = image.isNull() ? QSize() : image.size();
    PixelMeasurer measurer(size, QImageIOHandler::TransformationNone, withDensities, withQuality);
    // Two rows at least, so that neither half is empty; 1024 x 1024 pixels just reach the
    // threshold.
    const bool halve = !threads.isInline() && !size.isEmpty() && size.height() > 1 &&
                       quint64(size.width()) * quint64(size.height()) >= kPixelsWorthHalving &&
                       readsEachRowAlone(image);
    if (!halve) {
        measurer.addBand(image, 0);
        return measurer.finish();
    }
    // With 5 rows, the upper half gets rows 0 and 1, the lower rows 2 to 4. Both measurers take
    // the full size, as bands are placed by their row in the whole image.
    const int half = size.height() / 2;
    PixelMeasurer lower(size, QImageIOHandler::TransformationNone, withDensities, withQuality);
    {
        // The block ends the task before merge reads the lower measurer; until then each half
        // writes only to its own.
        const SideTask lowerHalf(threads, [&] { lower.addBand(rowsOf(image, half, size.height() - half), half); });
        measurer.addBand(rowsOf(image, 0, half), 0);
    }
    measurer.merge(lower);
    return measurer.finish();
}
