/*
 * Compares the histogram renderer with a QPainter reference, pixel for pixel and byte for byte,
 * over a table of count patterns. A Fill gives the count for one bin; three of them make a case,
 * statisticsOf turns the case into histograms, and both renderers draw those same histograms. A
 * second test looks at single pixels of one comb drawing, since two blank images would also
 * compare equal.
 */
#include "scopes/rgb_histogram.h"
#include "tests/support/qpainter_scopes.h"

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Fill = std::function<quint64(int bin)>;

// Counts alternating between a value and nothing, as in any 16-bit image
// made from 8-bit data or any image whose levels were stretched.
Fill comb(int period, quint64 count)
{
    return [=](int bin) { return bin % period == 0 ? count : quint64(0); };
}

Fill smooth(double centre, double spread, double scale)
{
    // The 20 added to the curve keeps every bin above zero, even far from the centre. The sum is
    // cut to a whole number: at bin 110 with scale 50000 it is 50020.
    return [=](int bin) {
        return quint64(20.0 + scale * std::exp(-(bin - centre) * (bin - centre) / (2.0 * spread * spread)));
    };
}

Fill randomCounts(unsigned seed, quint64 largest)
{
    // The generator sits behind a shared pointer, so copies of the Fill advance one common
    // sequence. Counts therefore depend on how often it was called before, not on the bin. The
    // modulus is largest + 1, so largest itself can occur.
    auto random = std::make_shared<std::mt19937_64>(seed);
    return [=](int) { return (*random)() % (largest + 1); };
}

Fill constant(quint64 count)
{
    return [=](int) { return count; };
}

Fill only(int bin, quint64 count)
{
    return [=](int b) { return b == bin ? count : quint64(0); };
}

struct HistogramCase
{
    std::string name;
    Fill red, green, blue;
};

PixelStatistics statisticsOf(const HistogramCase &test)
{
    PixelStatistics stats;
    for (int bin = 0; bin < 256; ++bin) {
        stats.histogramR[std::size_t(bin)] = test.red(bin);
        stats.histogramG[std::size_t(bin)] = test.green(bin);
        stats.histogramB[std::size_t(bin)] = test.blue(bin);
    }
    return stats;
}

// CombStripsReachEveryRowOfTheSpikes picks the case at index 8 by position, so a case inserted
// before it would change what that test draws.
std::vector<HistogramCase> histogramCases()
{
    const Fill photo = smooth(110, 45, 50000);
    return {
        {"all zero", constant(0), constant(0), constant(0)},
        {"one count in one bin", only(77, 1), constant(0), constant(0)},
        {"a single huge spike", only(128, 100000000), only(3, 100000000), only(250, 100000000)},
        {"bins 0 and 255 only", [](int b) { return b == 0 || b == 255 ? quint64(5000) : quint64(0); },
         only(0, 1), only(255, 100000000)},
        {"uniform", constant(1000), constant(1), constant(100000000)},
        {"random, seed 1", randomCounts(1, 1000), randomCounts(2, 1000), randomCounts(3, 1000)},
        {"random, seed 4, up to 1e8", randomCounts(4, 100000000), randomCounts(5, 50), randomCounts(6, 3)},
        {"photo-like", photo, smooth(140, 30, 80000), smooth(90, 60, 20000)},
        {"comb every 2nd bin", comb(2, 40000), comb(2, 40000), comb(2, 40000)},
        {"comb every 2nd bin, low and high", comb(2, 3), comb(2, 100000000), comb(2, 250)},
        {"comb every 3rd bin", comb(3, 12345), comb(3, 7), comb(3, 99999)},
        {"comb every 4th bin", comb(4, 800), comb(4, 800000), comb(4, 8)},
        {"comb in red only", comb(2, 60000), photo, smooth(200, 20, 9000)},
        {"comb over a smooth curve", [photo](int b) { return b % 2 ? quint64(0) : photo(b); },
         [photo](int b) { return b % 3 ? quint64(0) : photo(b); }, photo},
    };
}

// The strips must give the very pixels, and so the very PNG bytes, that
// QPainter's own fillPath and strokePath give for any histogram.
TEST(RgbHistogram, StripsDrawTheSameBytesAsQPainterPaths)
{
    for (const HistogramCase &test : histogramCases()) {
        // Built once and given to both renderers: a second call for a random case would continue
        // its sequence and yield other counts.
        const PixelStatistics stats = statisticsOf(test);
        const HistogramPlot expected = renderRgbHistogramWithQPainter(stats);
        const HistogramPlot actual = renderRgbHistogram(stats);
        EXPECT_TRUE(actual.image == expected.image) << test.name;
        EXPECT_TRUE(actual.png == expected.png) << test.name;
        EXPECT_EQ(actual.yScale, expected.yScale) << test.name;
    }
}

TEST(RgbHistogram, CombStripsReachEveryRowOfTheSpikes)
{
    // Guards the comparison above against two empty drawings: the comb's
    // spikes must fill the plot from the baseline to the top.
    const QImage image = renderRgbHistogram(statisticsOf(histogramCases()[8])).image;
    const QRgb background = qRgb(30, 30, 32);
    int touchedColumns = 0;
    // Counts the columns of pixel row 30 that are not background, out of 708. The comb fills 128
    // bins, 0 to 254 in steps of 2, all equally high, while a blank plot would give 0.
    for (int x = 44; x < 752; ++x)
        touchedColumns += image.pixel(x, 30) != background;
    EXPECT_GT(touchedColumns, 100) << "spike tops along the top of the plot";
    EXPECT_NE(image.pixel(400, 225), background) << "spikes down at the baseline";
}

} // namespace
