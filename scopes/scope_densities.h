#pragma once

#include "scopes/density_grid.h"
#include "stats/statistics_tally.h"

#include <QImage>
#include <QImageIOHandler>

#include <vector>

// waveform: luma level (row) against horizontal position (column).
// vectorscope: Cr (row) against Cb (column), both from -0.5 to +0.5.
struct ScopeDensities
{
    DensityGrid waveform;
    DensityGrid vectorscope;
};

// Counts the densities of one image a band of rows at a time, in any order,
// for as long as the image is read. The image may come as stored in its
// file: the waveform's column of each pixel follows where the orientation
// puts it on display. Everything a band needs is allocated once, here.
class ScopeDensityTally
{
public:
    ScopeDensityTally(QSize storedSize, QImageIOHandler::Transformations orientation);

    // Counts the band's pixels, read straight as a conversion to
    // Format_ARGB32 would make them; firstStoredRow is the band's first row
    // in the stored image. The band's format must read each row alone
    // (readsEachRowAlone), unless it is the whole image.
    void addBand(const QImage &band, int firstStoredRow);

    // The same, and counts the statistics of the same sweep into tally.
    // Only for formats whose two straight readings agree
    // (straightReadingsAgree): there the statistics see exactly the pixels
    // that countStatistics would.
    void addBand(const QImage &band, int firstStoredRow, StatisticsTally &tally);

    // The grids of everything counted; the tally is spent.
    ScopeDensities takeDensities();
    // Takes in everything another tally of the same image counted.
    void merge(ScopeDensityTally &other);

private:
    template <typename AlsoCount>
    void add(const QImage &band, int firstStoredRow, AlsoCount &alsoCount);
    void flush();

    bool transposed;
    // Grid column starts (column * 256) by stored x, or by stored y when
    // the orientation turns rows into columns.
    std::vector<int> columnStarts;
    // 32-bit counters, the waveform's column-major so that the cells one
    // image row touches stay within a few cache lines per grid column.
    std::vector<quint32> waveformByColumn;
    std::vector<quint32> vectorscope;
    quint64 pendingPixels = 0;
    ScopeDensities totals;
    // Per-row work space.
    std::vector<int> rowColumnStarts;
    std::vector<QRgb> words;
    std::vector<quint32> waveformCells;
    std::vector<quint32> chromaCells;
};
