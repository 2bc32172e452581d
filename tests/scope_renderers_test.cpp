/*
 * Renders the three scopes from small hand-made counts and probes the images at positions worked
 * out from the plot geometry. Places that must stay empty are compared exactly with the
 * background, while blended shapes and text are matched with a tolerance, a threshold or a search
 * in a box. The empty-input tests also check size, format and PNG bytes, and the others fill a few
 * bins or cells to test position, strength and drawing order.
 */
#include "scopes/cbcr_vectorscope.h"
#include "scopes/luma_waveform.h"
#include "scopes/rgb_histogram.h"

#include <QRect>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

const QRgb kBackground = qRgb(30, 30, 32);

// The tolerance applies to each channel on its own and includes its limit; alpha is not compared.
bool near(QRgb pixel, QRgb expected, int tolerance)
{
    return std::abs(qRed(pixel) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

// Text is really drawn: some pixel inside the box has the text's colour.
bool boxHoldsColour(const QImage &image, const QRect &box, QRgb colour)
{
    // QRect's bottom() and right() are the last row and column inside the box, hence the <= in
    // both loops. QRect(44, 6, 120, 18) covers x 44 to 163 and y 6 to 23. The box must lie within
    // the image.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (near(image.pixel(x, y), colour, 12))
                return true;
    return false;
}

// The PNG bytes are the image.
void expectPngShowsImage(const RenderedPlot &plot, QSize size)
{
    EXPECT_EQ(plot.image.size(), size);
    EXPECT_EQ(plot.image.format(), QImage::Format_ARGB32_Premultiplied);
    // The decoder may choose another format, and images of different formats do not compare as
    // equal, so the decoded image is converted first.
    const QImage decoded = QImage::fromData(plot.png, "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(decoded, plot.image);
}

// Cells are given as row, column and count. A cell named twice keeps the last count; they are not
// added.
DensityGrid gridWith(std::initializer_list<std::tuple<int, int, quint64>> cells)
{
    DensityGrid grid;
    for (const auto &[row, column, count] : cells)
        grid.cells[std::size_t(row) * 256 + column] = count;
    return grid;
}

TEST(RgbHistogram, EmptyStatisticsDrawOnlyTheFrameAndTexts)
{
    const HistogramPlot plot = renderRgbHistogram(PixelStatistics{});
    EXPECT_EQ(plot.yScale, "log1p");
    // The histogram has a result type of its own, so its image and bytes are repacked for the
    // shared check.
    expectPngShowsImage(RenderedPlot{plot.image, plot.png}, QSize(768, 256));
    EXPECT_EQ(plot.image.pixel(400, 150), kBackground) << "no area above the flat curves";
    EXPECT_EQ(plot.image.pixel(2, 250), kBackground);
    // The background differs from the frame colour by 40, 40 and 46, so a tolerance of 40 accepts
    // a blended line but rejects bare background on blue.
    EXPECT_TRUE(near(plot.image.pixel(100, 28), qRgb(70, 70, 78), 40)) << "frame top";
    EXPECT_TRUE(boxHoldsColour(plot.image, QRect(44, 6, 120, 18), qRgb(160, 160, 170))) << "caption";
    EXPECT_TRUE(boxHoldsColour(plot.image, QRect(662, 6, 24, 18), qRgb(255, 100, 100))) << "legend R";
    EXPECT_TRUE(boxHoldsColour(plot.image, QRect(722, 6, 24, 18), qRgb(120, 180, 255))) << "legend B";
    EXPECT_TRUE(boxHoldsColour(plot.image, QRect(737, 234, 30, 16), qRgb(140, 140, 150))) << "axis 255";
}

TEST(RgbHistogram, FlatChannelFillsThePlot)
{
    PixelStatistics stats;
    // Every bin equals the channel's maximum, so the curve runs along the top and the area below
    // fills the plot. At alpha 45 the red there is 255 * 45/255 + 30 * 210/255, about 70.
    stats.histogramR.fill(5);
    const HistogramPlot plot = renderRgbHistogram(stats);
    // The red area (255, 70, 70) at alpha 45 over the background.
    EXPECT_TRUE(near(plot.image.pixel(300, 150), qRgb(70, 37, 39), 2)) << std::hex << plot.image.pixel(300, 150);
}

TEST(RgbHistogram, BlueIsDrawnOnTop)
{
    // Bin 0 is the peak of every channel; the rest sit at log1p(3) / log1p(99)
    // of the height, so the three outlines overlap along y 169.2.
    PixelStatistics stats;
    // log1p(3) / log1p(99) is 1.386 / 4.605 = 0.301. The plot runs from y 230 up to y 28, so the
    // outlines lie at 230 - 0.301 * 202 = 169.2.
    for (ChannelHistogram *bins : {&stats.histogramR, &stats.histogramG, &stats.histogramB}) {
        bins->fill(3);
        (*bins)[0] = 99;
    }
    const QRgb pixel = renderRgbHistogram(stats).image.pixel(300, 169);
    EXPECT_GT(qBlue(pixel), 200) << std::hex << pixel;
    EXPECT_LT(qRed(pixel), 130) << std::hex << pixel;
}

TEST(RgbHistogram, EachChannelPeaksAtTheTopOfThePlot)
{
    PixelStatistics stats;
    stats.histogramR[255] = 1;
    stats.histogramG[0] = 1;
    stats.histogramB[128] = 1000; // its own maximum, whatever the others hold
    const QImage image = renderRgbHistogram(stats).image;
    // Looks at three rows just below the frame top, because a narrow blended peak need not show
    // its full colour in any one of them.
    const auto columnReachesTop = [&image](int x) {
        for (int y = 29; y <= 31; ++y)
            if (!near(image.pixel(x, y), kBackground, 25))
                return true;
        return false;
    };
    // Bin b lies at x 44 + b * 708 / 255: bin 0 at 44, bin 128 at 399.4 and bin 255 at 752, whose
    // last pixel inside the plot is 751.
    EXPECT_TRUE(columnReachesTop(751)) << "red";
    EXPECT_TRUE(columnReachesTop(44)) << "green";
    EXPECT_TRUE(columnReachesTop(399)) << "blue";
    // Near bin 200, which is empty in all three channels.
    EXPECT_EQ(image.pixel(600, 31), kBackground);
}

TEST(LumaWaveform, EmptyGridDrawsNoCell)
{
    const RenderedPlot plot = renderLumaWaveform(DensityGrid());
    expectPngShowsImage(plot, QSize(768, 256));
    EXPECT_EQ(plot.image.pixel(2, 250), kBackground);
    EXPECT_EQ(plot.image.pixel(300, 150), kBackground);
    EXPECT_TRUE(boxHoldsColour(plot.image, QRect(44, 4, 200, 18), qRgb(160, 160, 170))) << "title";
    EXPECT_TRUE(boxHoldsColour(plot.image, QRect(662, 4, 90, 18), qRgb(160, 160, 170))) << "note";
    EXPECT_TRUE(boxHoldsColour(plot.image, QRect(0, 18, 40, 16), qRgb(140, 140, 150))) << "luma 255";
}

TEST(LumaWaveform, CellsSlideInsideThePlot)
{
    // (row 0, column 0) covers x 44 to 46.78 and y 229 to 230 at alpha 240.
    const RenderedPlot corner = renderLumaWaveform(gridWith({{0, 0, 7}}));
    // Column c is centred at x 44 + c * 2.776, so column 0 would start at 42.6, left of the plot.
    // It is moved right to start at 44, and pixel 45 is then covered completely.
    EXPECT_TRUE(near(corner.image.pixel(45, 229), qRgb(191, 218, 242), 3)) << std::hex << corner.image.pixel(45, 229);
    EXPECT_EQ(corner.image.pixel(48, 228), kBackground);

    // (row 255, column 255) covers x 749.22 to 752 and y 26 to 27.
    const RenderedPlot top = renderLumaWaveform(gridWith({{255, 255, 7}}));
    // Column 255 would be centred on the right edge at 752, so it is moved left by half its width.
    EXPECT_GT(qBlue(top.image.pixel(750, 26)), 200);
    EXPECT_EQ(top.image.pixel(747, 28), kBackground);
}

TEST(LumaWaveform, FainterCellsAreMoreTranslucent)
{
    const QImage image = renderLumaWaveform(gridWith({{0, 0, 2}, {0, 100, 1}})).image;
    // Row 0 spans y 229 to 230; column 100 centres at x 321.65.
    EXPECT_GT(qBlue(image.pixel(45, 229)), qBlue(image.pixel(321, 229)) + 40);
    // The background's blue is 32, so even the fainter cell must stand out clearly.
    EXPECT_GT(qBlue(image.pixel(321, 229)), 100);
}

TEST(CbCrVectorscope, EmptyGridDrawsTargetsAndTexts)
{
    const RenderedPlot plot = renderCbCrVectorscope(DensityGrid());
    expectPngShowsImage(plot, QSize(560, 560));
    EXPECT_EQ(plot.image.pixel(2, 2), kBackground);
    EXPECT_EQ(plot.image.pixel(200, 200), kBackground);
    EXPECT_TRUE(boxHoldsColour(plot.image, QRect(40, 8, 240, 18), qRgb(160, 160, 170))) << "title";
    EXPECT_TRUE(boxHoldsColour(plot.image, QRect(40, 540, 480, 16), qRgb(160, 160, 170))) << "note";
    EXPECT_TRUE(boxHoldsColour(plot.image, QRect(40, 22, 80, 16), qRgb(140, 140, 150))) << "Cr";
    // Circles of radius 4 around the "B" and "Y" targets on the side edges.
    EXPECT_TRUE(boxHoldsColour(plot.image, QRect(514, 296, 12, 12), qRgb(100, 170, 255))) << "B circle";
    EXPECT_TRUE(boxHoldsColour(plot.image, QRect(34, 252, 12, 12), qRgb(230, 230, 100))) << "Y circle";
}

TEST(CbCrVectorscope, PureRedCellSitsUnderItsTarget)
{
    // Cells are 480 / 255 = 1.882 pixels wide and start from x 40, so column 98 lies at 40 + 98 *
    // 1.882 = 224.5. Row 255 lies along the top edge at y 40.
    const QImage image = renderCbCrVectorscope(gridWith({{255, 98, 1}})).image;
    const QRgb cell = image.pixel(224, 40);
    EXPECT_GT(qRed(cell), 220);
    EXPECT_GT(qGreen(cell), 220);
    EXPECT_GT(qBlue(cell), 220);
    // The target's circle must stay visible around the cell.
    EXPECT_TRUE(boxHoldsColour(image, QRect(219, 34, 12, 12), qRgb(255, 90, 90))) << "R circle";
}

TEST(CbCrVectorscope, NeutralCellTouchesTheCentreFromTheUpperRight)
{
    // (row 128, column 128) covers x 280 to 281.88 and y 278.12 to 280.
    const QImage image = renderCbCrVectorscope(gridWith({{128, 128, 3}})).image;
    // The centre of the plot at 280 stands for 127.5, so cell 128 lies half a cell to the right of
    // it and half a cell above. Pixel row 278 is covered only from 278.12 down, which is why the
    // limit is below full brightness.
    EXPECT_GT(qRed(image.pixel(280, 278)), 180);
    // Diagonally opposite, below and left of the centre, nothing of the cell may show.
    EXPECT_LT(qRed(image.pixel(277, 282)), 80);
}

} // namespace
