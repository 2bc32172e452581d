#pragma once

#include "common/thread_budget.h"
#include "qc/deep_tally.h"
#include "qc/visible_tally.h"
#include "scopes/scope_densities.h"
#include "stats/pixel_statistics.h"
#include "stats/quality_tally.h"
#include "stats/statistics_tally.h"

#include <QImage>
#include <QImageIOHandler>

#include <optional>

// The extreme pixels and the thumbnail's area sums, as stored: the
// orientation turns the sums' grid into the thumbnail. An image with alpha
// has its visible picture counted apart; one of 16 bits a channel, its deep
// counts.
struct QualityMeasurement
{
    ExtremePixels extremes;
    AreaSums area;
    QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone;
    std::optional<VisibleDeltas> visible;
    std::optional<DeepCounts> deep;
};

struct PixelMeasurement
{
    PixelStatistics statistics;
    ScopeDensities densities; // all 0 unless asked for
    std::optional<QualityMeasurement> quality; // set when asked for
};

// Measures one image a band of rows at a time, for the whole run: start
// with the image's stored size and orientation, add its bands in any order,
// finish once. Where the format lets one reading serve the statistics and
// the densities, each band is swept once.
class PixelMeasurer
{
public:
    PixelMeasurer(QSize storedSize, QImageIOHandler::Transformations orientation, bool withDensities,
                  bool withQuality = false);

    void addBand(const QImage &band, int firstStoredRow);
    // Takes in everything another measurer of the same image counted.
    void merge(PixelMeasurer &other);
    // The measurement of everything added; the measurer is spent.
    PixelMeasurement finish();

private:
    void countBand(const QImage &band, int firstStoredRow);
    void chooseQualityTallies(const QImage &band);

    quint64 pixels;
    StatisticsTally tally;
    std::optional<ScopeDensityTally> densities;
    std::optional<QualityTally> quality;
    // Chosen by the first band's format, which every band shares.
    bool qualityTalliesChosen = false;
    std::optional<VisibleTally> visible;
    std::optional<DeepTally> deep;
    QImageIOHandler::Transformations orientation;
};

// The statistics of a whole decoded image, as displayed, and when asked its
// scope densities and quality figures. Where the budget has a thread, a
// large image whose rows read alone is counted in two halves at once, on
// this thread and one of the budget's.
PixelMeasurement measurePixels(const QImage &image, bool withDensities,
                               const ThreadBudget &threads = inlineThreadBudget(), bool withQuality = false);
