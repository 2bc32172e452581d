/*
 * Pins down the scopes' drawing arithmetic: how a cell's count becomes an alpha on a logarithmic
 * scale, where a cell's span lies on the plot, and that the encoded PNG decodes again.
 * densityAlpha is checked against worked numbers and then serves as the reference for
 * DensityAlphas.
 */
#include "scopes/plot_look.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace {

std::vector<quint64> gridWith(std::initializer_list<quint64> counts)
{
    // The counts go down the diagonal of a 256 * 256 grid, at cells 0, 257, 514 and so on, so at
    // most 256 fit.
    std::vector<quint64> cells(65536, 0);
    std::size_t i = 0;
    for (const quint64 count : counts)
        cells[i++ * 257] = count;
    return cells;
}

TEST(PlotLook, LogDensityPeakIsLog1pOfTheLargestCount)
{
    EXPECT_EQ(logDensityPeak(gridWith({})), 1.0);
    EXPECT_EQ(logDensityPeak({}), 1.0);
    EXPECT_DOUBLE_EQ(logDensityPeak(gridWith({1})), std::log1p(1.0));
    EXPECT_EQ(logDensityPeak(gridWith({3, 100000000, 7})), std::log1p(100000000.0));
}

TEST(PlotLook, DensityAlphaScalesOnTheLogOfTheCount)
{
    for (const quint64 n : {1ull, 2ull, 1000ull, 100000000ull})
        EXPECT_EQ(densityAlpha(n, std::log1p(double(n))), 240) << n;
    // 0.693 / 18.421 * 200 + 40 = 47.53, which rounds to 48; the next line is 0.693 / 1.099 * 200
    // + 40 = 166.2.
    EXPECT_EQ(densityAlpha(1, std::log1p(100000000.0)), 48);
    EXPECT_EQ(densityAlpha(1, std::log1p(2.0)), 166);
    EXPECT_EQ(densityAlpha(0, 1.0), std::nullopt);
    EXPECT_EQ(densityAlpha(0, std::log1p(5.0)), std::nullopt);
    // A ratio below 0.0025 rounds to level 40 and stays undrawn.
    EXPECT_EQ(densityAlpha(1, std::log1p(1.0) / 0.0024), std::nullopt);
}

// The alphas of a grid come from the counts at which each level starts;
// they must be densityAlpha's for every count up to the largest, around
// every level's start and past the table of small counts.
TEST(PlotLook, DensityAlphasGiveDensityAlphaForEveryCount)
{
    const quint64 largestCounts[] = {1, 2, 3, 255, 4095, 4096, 4097, 65535, 2073600, 100000000,
                                     quint64(1) << 40, ~quint64(0)};
    for (const quint64 largest : largestCounts) {
        const DensityAlphas alphas(gridWith({largest / 3, largest, 1}));
        const double peak = std::log1p(double(largest));
        EXPECT_EQ(alphas.peak(), peak) << largest;
        std::vector<quint64> counts = {0, largest, largest - 1, largest / 2};
        for (quint64 c = 1; c <= std::min<quint64>(largest, 70000); ++c)
            counts.push_back(c);
        // Each level's first count and the one before it.
        for (int alpha = 41; alpha <= 240; ++alpha) {
            // Alpha is 40 + 200 * ratio rounded, so a level starts at ratio (alpha - 40.5) / 200,
            // and expm1 turns that back into a count. With a largest count of 100000000, level 48
            // starts at 0.995, so count 1 is its first.
            const double ratio = (alpha - 40.5) / 200.0;
            const double estimate = std::expm1(ratio * peak);
            for (double nudge : {-2.0, -1.0, 0.0, 1.0, 2.0}) {
                const double c = std::floor(estimate) + nudge;
                // double(~quint64(0)) rounds up to 2^64, so the comparison with largest alone
                // would let through a value that quint64 cannot hold.
                if (c >= 1.0 && c <= double(largest) && c < 1.8e19)
                    counts.push_back(quint64(c));
            }
        }
        for (const quint64 count : counts) {
            const std::optional<int> expected = densityAlpha(count, peak);
            EXPECT_EQ(alphas.alphaOf(count), expected.value_or(0)) << "largest " << largest << ", count " << count;
        }
    }
    EXPECT_EQ(DensityAlphas(gridWith({})).alphaOf(0), 0);
}

TEST(PlotLook, CellSpanSlidesInsideAndGrowsToOnePixel)
{
    struct Case
    {
        double centre, half, low, high;
        double start, end;
    };
    // Spans reaching past low or high slide inward whole, and those under 1 wide grow: 127.6 with
    // half 0.4 would be 0.8 wide, so it runs from 127.2 to 128.2.
    const Case cases[] = {
        {44.0, 1.388235294117647, 44.0, 752.0, 44.0, 44.0 + 2 * 1.388235294117647},
        {752.0, 1.388235294117647, 44.0, 752.0, 752.0 - 2 * 1.388235294117647, 752.0},
        {230.0, 0.4, 26.0, 230.0, 229.0, 230.0},
        {26.0, 0.4, 26.0, 230.0, 26.0, 27.0},
        {127.6, 0.4, 26.0, 230.0, 127.2, 128.2},
        {280.0, 0.9411764705882353, 40.0, 520.0, 280.0 - 0.9411764705882353, 280.0 + 0.9411764705882353},
    };
    for (const Case &c : cases) {
        const auto [start, end] = cellSpan(c.centre, c.half, c.low, c.high);
        EXPECT_NEAR(start, c.start, 1e-12) << c.centre;
        EXPECT_NEAR(end, c.end, 1e-12) << c.centre;
    }
}

TEST(PlotLook, EncodePngGivesADecodableFile)
{
    QImage canvas = plotCanvas(31, 17);
    canvas.fill(plot_look::kBackground);
    const QByteArray png = encodePng(canvas);
    EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    const QImage decoded = QImage::fromData(png, "PNG");
    EXPECT_EQ(decoded.size(), QSize(31, 17));
    // The last pixel, bottom right; rgb() carries alpha 255, so it must also decode as opaque.
    EXPECT_EQ(decoded.pixel(30, 16), plot_look::kBackground.rgb());
}

} // namespace
