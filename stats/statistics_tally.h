#pragma once

#include "stats/pixel_readers.h"
#include "stats/pixel_statistics.h"

// The per-pixel part of the statistics: one bin per channel and the alpha
// count. Everything else in the record follows from these at the end, so a
// sweep that reads the pixels for another purpose can count them along.
struct StatisticsTally
{
    ChannelHistogram red{};
    ChannelHistogram green{};
    ChannelHistogram blue{};
    quint64 alphaPixels = 0;
};

// Counts pixels into a tally through raw pointers held by value, so that a
// sweep can keep them in registers.
class StatisticsCounter
{
public:
    StatisticsCounter(StatisticsTally &tally, bool hasAlpha)
        : red(tally.red.data()), green(tally.green.data()), blue(tally.blue.data()), hasAlpha(hasAlpha)
    {
    }

    void add(const Rgba8 &p)
    {
        ++red[p.r];
        ++green[p.g];
        ++blue[p.b];
        translucent += quint64(hasAlpha && p.a < 255);
    }

    quint64 translucentPixels() const { return translucent; }

private:
    quint64 *red;
    quint64 *green;
    quint64 *blue;
    quint64 translucent = 0;
    bool hasAlpha;
};

// Counts every pixel of a band of rows (or a whole image) into tally, read
// as QImage::pixelColor reads them.
void countStatistics(const QImage &band, StatisticsTally &tally);

// The record of an image of this many pixels from its tally; 0 pixels give
// the all-zero record.
PixelStatistics finishStatistics(const StatisticsTally &tally, quint64 pixels);
