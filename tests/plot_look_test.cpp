/*
 * Pins the numbers behind the plots: how a cell's count becomes an opacity, where a cell is drawn,
 * and that the canvas survives PNG encoding. The first two belong together, since logDensityPeak()
 * gives the divisor that densityAlpha() takes as its second argument.
 */
#include "scopes/plot_look.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Puts the counts on the diagonal of a 256 x 256 grid: indices 0, 257, 514 and so on. Up to 256
// counts fit, as 255 * 257 = 65535 is the last cell.
std::vector<quint64> gridWith(std::initializer_list<quint64> counts)
{
    std::vector<quint64> cells(65536, 0);
    std::size_t i = 0;
    for (const quint64 count : counts)
        cells[i++ * 257] = count;
    return cells;
}

TEST(PlotLook, LogDensityPeakIsLog1pOfTheLargestCount)
{
    // Without counts the peak would be log1p(0) = 0, a zero divisor, so 1.0 is expected instead.
    EXPECT_EQ(logDensityPeak(gridWith({})), 1.0);
    EXPECT_EQ(logDensityPeak({}), 1.0);
    EXPECT_DOUBLE_EQ(logDensityPeak(gridWith({1})), std::log1p(1.0));
    EXPECT_EQ(logDensityPeak(gridWith({3, 100000000, 7})), std::log1p(100000000.0));
}

TEST(PlotLook, DensityAlphaScalesOnTheLogOfTheCount)
{
    for (const quint64 n : {1ull, 2ull, 1000ull, 100000000ull})
        EXPECT_EQ(densityAlpha(n, std::log1p(double(n))), 240) << n;
    // The levels follow 40 + 200 * ratio. Here 0.693 / 18.42 = 0.0376 gives 47.5, rounded to 48;
    // the next line has 0.693 / 1.099 = 0.631, which gives 166.
    EXPECT_EQ(densityAlpha(1, std::log1p(100000000.0)), 48);
    EXPECT_EQ(densityAlpha(1, std::log1p(2.0)), 166);
    EXPECT_EQ(densityAlpha(0, 1.0), std::nullopt);
    EXPECT_EQ(densityAlpha(0, std::log1p(5.0)), std::nullopt);
    // A ratio below 0.0025 rounds to level 40 and stays undrawn.
    EXPECT_EQ(densityAlpha(1, std::log1p(1.0) / 0.0024), std::nullopt);
}

TEST(PlotLook, CellSpanSlidesInsideAndGrowsToOnePixel)
{
    struct Case
    {
        double centre, half, low, high;
        double start, end;
    };
    // At the low edge, 44 - 1.39 would stick out, so the span moves right and keeps its width.
    // Around 127.6 the span is 0.8 wide: the start stays at 127.2 and the end grows to 128.2. At
    // 230 it grows and then slides back to 229..230.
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
    // This is the last pixel of the 31 x 17 canvas, so the whole picture has to come back.
    EXPECT_EQ(decoded.pixel(30, 16), plot_look::kBackground.rgb());
}

} // namespace
