/*
 * Checks the quality figures of an image against a plain recomputation in quality_reference,
 * against values worked out by hand, and against a second measurement that has to agree with the
 * first. An image goes through measurePixels, which counts its pixels, and the counts go to
 * qualityFigures, which turns them into percentiles, means and extremes; measuredFigures does both
 * steps for tests that need no look in between. Small builders supply the images, and the random
 * ones use fixed seeds so that a failure repeats. The later tests cover transparency, figures on
 * the 16-bit scale and the number of bits an image really uses.
 */
#include "measure/pixel_measurement.h"
#include "qc/quality_figures.h"

#include "test_support.h"
#include "tests/support/quality_reference.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace {

// Halves counted side by side, on this thread and one of the pool's.
constexpr ThreadBudget kTwoThreads{2, 2};

using quality_reference::figuresOf;

// Takes an image through both steps. The defaults, one inline sweep and an empty source
// description, suit the tests that look neither at threads nor at 16-bit sources.
QualityFigures measuredFigures(const QImage &image, const ThreadBudget &sweep = inlineThreadBudget(),
                               const SourceDescription &source = SourceDescription())
{
    const PixelMeasurement m = measurePixels(image, true, sweep, true);
    // Without a quality part there is nothing to dereference below, so the caller gets default
    // figures and fails on its own comparisons.
    if (!m.quality)
        return QualityFigures();
    return qualityFigures(image.size(),
                          {m.statistics, m.densities, m.quality->extremes, m.quality->visible, m.quality->deep},
                          source);
}

// Sets the bit depth and leaves the rest of the description at its defaults. The depth matters to
// the tests of the deep figures and of the effective bits.
SourceDescription sourceOfBits(int bits)
{
    SourceDescription source;
    source.bitsPerChannel = bits;
    return source;
}

// Every channel of every pixel drawn from all 16 bits, in the format asked;
// every third row opaque.
QImage random16BitImage(int width, int height, QImage::Format format, quint32 seed)
{
    // The pixels are drawn as RGBA64 and converted at the end, so one loop serves each 16-bit
    // format. The order in which the four arguments call the generator is up to the compiler, so
    // channels may swap values between builds. That does no harm as long as the expected values
    // are taken from the finished image and not written down as numbers.
    QImage image(width, height, QImage::Format_RGBA64);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        QRgba64 *line = reinterpret_cast<QRgba64 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = QRgba64::fromRgba64(quint16(random.generate()), quint16(random.generate()),
                                          quint16(random.generate()),
                                          y % 3 == 0 ? quint16(65535) : quint16(random.generate()));
    }
    return image.convertToFormat(format);
}

void expectChannelEqual(const ChannelFigures &actual, const ChannelFigures &expected, const char *channel)
{
    // The three channels share these checks, so the trace is what tells them apart in a failure.
    SCOPED_TRACE(channel);
    EXPECT_EQ(actual.min, expected.min);
    EXPECT_EQ(actual.max, expected.max);
    EXPECT_EQ(actual.p01, expected.p01);
    EXPECT_EQ(actual.p99, expected.p99);
}

// Compares the figures on the 8-bit scale. The deep figures, the effective bits and the source
// description are not looked at, so a test that depends on them has to compare them itself. Counts
// and levels must match exactly; means and the chroma p99 may differ by the few last bits
// EXPECT_DOUBLE_EQ allows.
void expectFiguresEqual(const QualityFigures &actual, const QualityFigures &expected)
{
    EXPECT_EQ(actual.size, expected.size);
    EXPECT_EQ(actual.pixels, expected.pixels);
    EXPECT_EQ(actual.visiblePixels, expected.visiblePixels);
    EXPECT_EQ(actual.luma.histogram, expected.luma.histogram);
    EXPECT_DOUBLE_EQ(actual.luma.mean, expected.luma.mean);
    EXPECT_EQ(actual.luma.p01, expected.luma.p01);
    EXPECT_EQ(actual.luma.p05, expected.luma.p05);
    EXPECT_EQ(actual.luma.p50, expected.luma.p50);
    EXPECT_EQ(actual.luma.p95, expected.luma.p95);
    EXPECT_EQ(actual.luma.p99, expected.luma.p99);
    EXPECT_EQ(actual.luma.below16, expected.luma.below16);
    EXPECT_EQ(actual.luma.above235, expected.luma.above235);
    expectChannelEqual(actual.red, expected.red, "red");
    expectChannelEqual(actual.green, expected.green, "green");
    expectChannelEqual(actual.blue, expected.blue, "blue");
    EXPECT_EQ(actual.extremes.all255, expected.extremes.all255);
    EXPECT_EQ(actual.extremes.all0, expected.extremes.all0);
    EXPECT_DOUBLE_EQ(actual.chroma.mean, expected.chroma.mean);
    EXPECT_DOUBLE_EQ(actual.chroma.p99, expected.chroma.p99);
}

// One row of pixels: each colour repeated its count of times, in order.
QImage runsImage(const std::vector<std::pair<QRgb, int>> &runs, QImage::Format format = QImage::Format_RGB32)
{
    // The width is summed first because the image needs its size before a pixel can be set: 1
    // black and 99 white make an image of 100 by 1. The runs are then laid end to end, with x
    // carried from one to the next.
    int width = 0;
    for (const auto &run : runs)
        width += run.second;
    // Drawn with alpha and converted last, so a colour keeps its alpha if the format asked for has
    // one.
    QImage image(width, 1, QImage::Format_ARGB32);
    int x = 0;
    for (const auto &[colour, count] : runs)
        for (int i = 0; i < count; ++i)
            image.setPixel(x++, 0, colour);
    return image.convertToFormat(format);
}

QImage greyRamp()
{
    // Each grey level occurs three times, once in each row, so the histogram should be flat.
    QImage image(256, 3, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < 256; ++x)
            image.setPixel(x, y, qRgb(x, x, x));
    return image;
}

// A ramp of red, then of green, then of blue, a row each.
QImage channelRamps()
{
    // Column 0 is black in all three rows, and the other pixels have exactly one channel above 0.
    // A mix-up of channels therefore shows in the figures.
    QImage image(256, 3, QImage::Format_RGB32);
    for (int x = 0; x < 256; ++x) {
        image.setPixel(x, 0, qRgb(x, 0, 0));
        image.setPixel(x, 1, qRgb(0, x, 0));
        image.setPixel(x, 2, qRgb(0, 0, x));
    }
    return image;
}

// Bars of the primaries, the secondaries, white and black.
QImage bars()
{
    const QRgb colours[] = {qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(0, 0, 255),     qRgb(0, 255, 255),
                            qRgb(255, 0, 255), qRgb(255, 255, 0), qRgb(255, 255, 255), qRgb(0, 0, 0)};
    // Eight bars of three columns make 24 columns, and x / 3 runs from 0 to 7. Another colour
    // needs a wider image as well, or it is never drawn.
    QImage image(8 * 3, 5, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, colours[x / 3]);
    return image;
}

QImage halfBlackHalfWhite()
{
    // 60 black and 60 white pixels put the median exactly on the boundary: black alone reaches
    // half, so the p50 is 0 and not 255.
    QImage image(12, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(0, 0, 0));
    return image;
}

// 16-bit channels with values between the 8-bit steps, so that the
// reduction to 8 bits rounds both ways.
QImage random16Bit(int width, int height, QImage::Format format, quint32 seed)
{
    // One 64-bit draw is split into four 16-bit channels, so the values do not depend on the order
    // in which arguments are evaluated. Columns 0, 3, 6 and so on are opaque, which puts opaque
    // and partly transparent pixels side by side in a row.
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_RGBA64);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgba64 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const quint64 bits = random.generate64();
            line[x] = QRgba64::fromRgba64(quint16(bits), quint16(bits >> 16), quint16(bits >> 32),
                                          (x % 3 == 0) ? 0xffff : quint16(bits >> 48));
        }
    }
    return image.convertToFormat(format);
}

QImage randomGrey16(int width, int height, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_Grayscale16);
    for (int y = 0; y < height; ++y) {
        // Grayscale16 holds one 16-bit sample for each pixel, so the row can be written as an
        // array of quint16.
        auto *line = reinterpret_cast<quint16 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = quint16(random.generate());
    }
    return image;
}

// A palette with opaque, half and wholly transparent entries.
QImage palette()
{
    QImage image(29, 17, QImage::Format_Indexed8);
    // The table has seven entries, and setPixel on an indexed image takes an index and not a
    // colour. The random index below runs from 0 to 6, so the bound of 7 has to follow the size of
    // the table.
    image.setColorTable({qRgba(255, 0, 0, 255), qRgba(0, 0, 0, 255), qRgba(255, 255, 255, 255), qRgba(12, 200, 90, 128),
                         qRgba(255, 255, 255, 0), qRgba(40, 40, 40, 255), qRgba(250, 120, 3, 7)});
    QRandomGenerator random(5);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, uint(random.bounded(7)));
    return image;
}

struct ImageCase
{
    // Shown in the trace when a comparison fails.
    std::string name;
    QImage image;
};

std::vector<ImageCase> knownImages()
{
    // Ramps, bars and solid colours reach the ends of the scale and the pure colours, which random
    // pixels seldom hit. The random images with alpha and the 16-bit ones then exercise weighing
    // and rounding.
    std::vector<ImageCase> cases = {
        {"grey ramp", greyRamp()},
        {"channel ramps", channelRamps()},
        {"primaries and secondaries", bars()},
        {"half black, half white", halfBlackHalfWhite()},
        {"black", solidImage(7, 5, Qt::black)},
        {"white", solidImage(7, 5, Qt::white)},
        {"grey 128", solidImage(7, 5, QColor(128, 128, 128))},
        {"orange", solidImage(7, 5, QColor(200, 100, 50))},
        {"ARGB32 with alpha", randomImage(41, 23, QImage::Format_ARGB32, 3)},
        {"ARGB32 premultiplied", randomImage(41, 23, QImage::Format_ARGB32_Premultiplied, 3)},
        {"RGBA64", random16Bit(33, 19, QImage::Format_RGBA64, 4)},
        {"RGBA64 premultiplied", random16Bit(33, 19, QImage::Format_RGBA64_Premultiplied, 4)},
        {"RGBX64", random16Bit(33, 19, QImage::Format_RGBX64, 4)},
        {"Grayscale16", randomGrey16(33, 19, 8)},
        {"palette", palette()},
    };
    // Adds each format the decoders give, so a format added to decoderFormats is tested here
    // without another line. The number in the name is the value of the QImage format.
    for (const QImage::Format format : decoderFormats())
        cases.push_back({"random, format " + std::to_string(int(format)), randomImage(97, 31, format, 11)});
    // A format no reader of the tool's own handles.
    cases.push_back({"random RGB16", randomImage(97, 31, QImage::Format_RGB16, 11)});
    return cases;
}

TEST(QualityFigures, EveryFigureEqualsThePlainComputation)
{
    for (const ImageCase &c : knownImages()) {
        SCOPED_TRACE(c.name);
        // Both sides start from the same QImage, so they can differ only in how the figures are
        // worked out.
        expectFiguresEqual(measuredFigures(c.image), figuresOf(c.image));
    }
}

// The luma histogram of an opaque image is the waveform's rows, summed over
// its columns, and counts every pixel once.
TEST(QualityFigures, LumaHistogramIsTheWaveformSummedOverColumns)
{
    // RGB16 is added to the decoders' own formats to take in one that needs converting before it
    // is read.
    std::vector<QImage::Format> formats = decoderFormats();
    formats.push_back(QImage::Format_RGB16);
    for (const QImage::Format format : formats) {
        SCOPED_TRACE(format);
        const QImage image = randomImage(83, 47, format, 21);
        const PixelMeasurement m = measurePixels(image, true, inlineThreadBudget(), true);
        const QualityFigures figures = qualityFigures(
            image.size(), {m.statistics, m.densities, m.quality->extremes, m.quality->visible, m.quality->deep},
            SourceDescription());
        // The braces set the counters to 0 before the cells are added up.
        LevelHistogram rowSums{};
        for (int level = 0; level < kDensityGridSide; ++level)
            for (int column = 0; column < kDensityGridSide; ++column)
                rowSums[std::size_t(level)] += m.densities.waveform.cells[std::size_t(level * kDensityGridSide + column)];
        // Compared before the early exit below, so formats with alpha are checked against the
        // reference too.
        EXPECT_EQ(figures.luma.histogram, figuresOf(image).luma.histogram);
        if (image.hasAlphaChannel())
            continue; // the visible picture, weighed by alpha
        EXPECT_EQ(figures.luma.histogram, rowSums);
        // 83 by 47 makes 3901 pixels. A pixel lost or counted twice would change this sum even if
        // both histograms above had the same error.
        EXPECT_EQ(std::accumulate(figures.luma.histogram.begin(), figures.luma.histogram.end(), quint64(0)), 83u * 47u);
    }
}

// Values worked out by hand from the rules: a percentile is the smallest
// level whose cumulative count reaches the share, a mean is rounded to a
// tenth with halves up.
TEST(QualityFigures, PercentilesAtTheirEdges)
{
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    // Two neighbours show the edge of p01. With 1 black pixel in 100, level 0 holds exactly one
    // hundredth and p01 is 0; with 1 in 101 it holds less, and p01 moves on to 255. In the same
    // way, 17 of 20 pixels at level 0 fall short of the 19 that p95 needs, so p95 is 1.
    const struct
    {
        std::string name;
        QImage image;
        int p01, p05, p50, p95, p99;
        // Several means end on a half to fix the direction of rounding: 99 white in 100 give
        // 252.45, written as 252.5; 51 white give 130.05, written as 130.1; 3 pixels of level 1 in
        // 20 give 0.15, written as 0.2.
        double mean;
        // Both limits are exclusive. In the case with levels 15, 16, 235 and 236, one pixel is
        // below 16 and one is above 235.
        quint64 below16, above235;
    } cases[] = {
        {"all at one level", solidImage(37, 5, QColor(90, 90, 90)), 90, 90, 90, 90, 90, 90.0, 0, 0},
        {"1 of 100 black", runsImage({{black, 1}, {white, 99}}), 0, 255, 255, 255, 255, 252.5, 1, 99},
        {"1 of 101 black", runsImage({{black, 1}, {white, 100}}), 255, 255, 255, 255, 255, 252.5, 1, 100},
        {"50 black, 50 white", runsImage({{black, 50}, {white, 50}}), 0, 0, 0, 255, 255, 127.5, 50, 50},
        {"51 white, 49 black", runsImage({{black, 49}, {white, 51}}), 0, 0, 255, 255, 255, 130.1, 49, 51},
        {"99 black, 1 white", runsImage({{black, 99}, {white, 1}}), 0, 0, 0, 0, 0, 2.6, 99, 1},
        {"98 black, 2 white", runsImage({{black, 98}, {white, 2}}), 0, 0, 0, 0, 255, 5.1, 98, 2},
        {"17 at 0, 3 at 1", runsImage({{black, 17}, {qRgb(1, 1, 1), 3}}), 0, 0, 0, 1, 1, 0.2, 20, 0},
        {"broadcast edges", runsImage({{qRgb(15, 15, 15), 1}, {qRgb(16, 16, 16), 1}, {qRgb(235, 235, 235), 1},
                                       {qRgb(236, 236, 236), 1}}),
         15, 15, 16, 236, 236, 125.5, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QualityFigures figures = measuredFigures(c.image);
        EXPECT_EQ(figures.luma.p01, c.p01);
        EXPECT_EQ(figures.luma.p05, c.p05);
        EXPECT_EQ(figures.luma.p50, c.p50);
        EXPECT_EQ(figures.luma.p95, c.p95);
        EXPECT_EQ(figures.luma.p99, c.p99);
        EXPECT_DOUBLE_EQ(figures.luma.mean, c.mean);
        EXPECT_EQ(figures.luma.below16, c.below16);
        EXPECT_EQ(figures.luma.above235, c.above235);
        // Grey pixels: every channel reads the luma level.
        const auto occupied = [](quint64 count) { return count > 0; };
        const int lowest = int(std::find_if(figures.luma.histogram.begin(), figures.luma.histogram.end(), occupied) -
                               figures.luma.histogram.begin());
        // Searched from the top, so the offset counts down from 255: if level 236 is the highest
        // in use, the search stops after 19 steps and 255 - 19 gives 236.
        const int highest = 255 - int(std::find_if(figures.luma.histogram.rbegin(), figures.luma.histogram.rend(), occupied) -
                                      figures.luma.histogram.rbegin());
        for (const ChannelFigures &channel : {figures.red, figures.green, figures.blue}) {
            EXPECT_EQ(channel.min, lowest);
            EXPECT_EQ(channel.max, highest);
            EXPECT_EQ(channel.p01, c.p01);
            EXPECT_EQ(channel.p99, c.p99);
        }
        // The hand-made values are held against the reference as well, so that the reference used
        // by the other tests is itself checked.
        expectFiguresEqual(figures, figuresOf(c.image));
    }
}

TEST(QualityFigures, PercentileLevelOfCraftedHistograms)
{
    // Levels that are not listed stay at 0. The total is not worked out here; each case states it
    // beside the histogram and the two have to agree.
    const auto histogramOf = [](std::vector<std::pair<int, quint64>> counts) {
        LevelHistogram histogram{};
        for (const auto &[level, count] : counts)
            histogram[std::size_t(level)] = count;
        return histogram;
    };
    // Shows the rule on bare counts. In "levels with gaps", 60 percent of 10 is 6: level 4 brings
    // the count to 3 and level 100 brings it to 6, so the answer is 100, and empty levels in
    // between are never given. In "p99 at the top of 255", 99 percent of 2 is 1.98, which the
    // first pixel alone does not reach. With nothing counted, the answer is level 0.
    const struct
    {
        const char *name;
        LevelHistogram histogram;
        quint64 total;
        int percent;
        int expected;
    } cases[] = {
        {"nothing counted", LevelHistogram{}, 0, 50, 0},
        {"one level", histogramOf({{200, 7}}), 7, 1, 200},
        {"one level, p99", histogramOf({{200, 7}}), 7, 99, 200},
        {"exactly on the boundary", histogramOf({{3, 1}, {9, 99}}), 100, 1, 3},
        {"just short of the boundary", histogramOf({{3, 1}, {9, 100}}), 101, 1, 9},
        {"half reached exactly", histogramOf({{10, 50}, {20, 50}}), 100, 50, 10},
        {"p99 only at the last level", histogramOf({{0, 98}, {255, 2}}), 100, 99, 255},
        {"p99 at the top of 255", histogramOf({{254, 1}, {255, 1}}), 2, 99, 255},
        {"levels with gaps", histogramOf({{4, 3}, {100, 3}, {250, 4}}), 10, 60, 100},
    };
    for (const auto &c : cases)
        EXPECT_EQ(percentileLevel(c.histogram, c.total, c.percent), c.expected) << c.name;
}

// Chroma at the centre of each pixel's cell: grey sits one cell off the
// centre on both axes, pure red on the Cr edge.
TEST(QualityFigures, ChromaOfGreyAndOfPrimaries)
{
    // A cell's distance from the centre is its index / 255 - 0.5 on each axis. For red, 98 / 255 -
    // 0.5 is about -0.1157 and 255 / 255 - 0.5 is 0.5; the root of the summed squares is 0.5132.
    // Grey cannot reach 0, because 127 and 128 both lie half a step from the centre.
    const struct
    {
        QColor colour;
        double magnitude; // sqrt(cb^2 + cr^2) of the cell worked out by hand, to four decimals
    } cases[] = {
        {QColor(128, 128, 128), 0.0028}, // cells 127 or 128: +-0.5/255 on each axis
        {QColor(255, 0, 0), 0.5132},     // Cb column 98, Cr row 255
        {QColor(0, 0, 255), 0.5020},     // Cb column 255, Cr row 116
        {QColor(0, 255, 0), 0.5953},     // Cb column 29, Cr row 12
    };
    for (const auto &c : cases) {
        // All pixels of a solid image share one cell, so the mean and the p99 have to be the same
        // number.
        const QualityFigures figures = measuredFigures(solidImage(9, 4, c.colour));
        EXPECT_DOUBLE_EQ(figures.chroma.mean, c.magnitude) << c.colour.name().toStdString();
        EXPECT_DOUBLE_EQ(figures.chroma.p99, c.magnitude) << c.colour.name().toStdString();
    }
}

// Above a million pixels the measurement runs in two halves; the extremes
// and the area sums come out the same as in one sweep.
TEST(QualityFigures, HalvesGiveTheSameQualityMeasurement)
{
    for (const QImage::Format format : decoderFormats()) {
        SCOPED_TRACE(format);
        // 1031 by 1021 is 1,052,651 pixels, just over the size at which the work is split. Neither
        // side is even, so the rows cannot divide into two equal halves.
        QImage source = randomImage(1031, 1021, QImage::Format_ARGB32, 14);
        // Rows 300 to 699 lie across the middle of the image, so pure white and pure black occur
        // on both sides of it. The black ones have alpha 200, which makes their weight count where
        // the format keeps alpha.
        for (int y = 300; y < 700; ++y)
            for (int x = 0; x < 1031; x += 3)
                source.setPixel(x, y, y % 2 ? qRgba(255, 255, 255, 255) : qRgba(0, 0, 0, 200));
        const QImage image = source.convertToFormat(format);
        const PixelMeasurement whole = measurePixels(image, true, inlineThreadBudget(), true);
        const PixelMeasurement halves = measurePixels(image, true, kTwoThreads, true);
        ASSERT_TRUE(whole.quality && halves.quality);
        EXPECT_EQ(halves.quality->extremes.all255, whole.quality->extremes.all255);
        EXPECT_EQ(halves.quality->extremes.all0, whole.quality->extremes.all0);
        // Two counts of 0 would agree without proving anything.
        EXPECT_GT(whole.quality->extremes.all255 + whole.quality->extremes.all0, 0u);
        EXPECT_EQ(halves.quality->area.cells, whole.quality->area.cells);
        EXPECT_EQ(halves.quality->area.sums, whole.quality->area.sums);
        // 1021 rows over 254 cells is slightly more than 4 rows to a cell, so cell edges do not
        // fall on whole rows. A split that shared out the rows wrongly would show in the sums.
        EXPECT_EQ(whole.quality->area.cells, QSize(256, 254));
        // Not every format yields this part. Both runs have to agree on whether it exists before
        // either is read, or the halves could be an empty optional.
        ASSERT_EQ(halves.quality->visible.has_value(), whole.quality->visible.has_value());
        if (whole.quality->visible) {
            EXPECT_EQ(halves.quality->visible->luma, whole.quality->visible->luma);
            EXPECT_EQ(halves.quality->visible->red, whole.quality->visible->red);
            EXPECT_EQ(halves.quality->visible->chroma, whole.quality->visible->chroma);
            EXPECT_EQ(halves.quality->visible->weight, whole.quality->visible->weight);
        }
        ASSERT_EQ(halves.quality->deep.has_value(), whole.quality->deep.has_value());
        // As with the visible part: presence first, then content. Besides sums and ranges this
        // includes the record of the bit depth, which two halves also have to join.
        if (whole.quality->deep) {
            EXPECT_EQ(halves.quality->deep->luma, whole.quality->deep->luma);
            EXPECT_EQ(halves.quality->deep->sums, whole.quality->deep->sums);
            EXPECT_EQ(halves.quality->deep->min, whole.quality->deep->min);
            EXPECT_EQ(halves.quality->deep->max, whole.quality->deep->max);
            EXPECT_EQ(halves.quality->deep->depth.survives, whole.quality->deep->depth.survives);
            EXPECT_EQ(halves.quality->deep->depth.bitsUsed, whole.quality->deep->depth.bitsUsed);
        }
    }
}

// A cut-out: an opaque subject on a background of alpha 0, with a soft edge
// between. Whatever colour the background stores, nobody sees it, so no
// figure may move with it.
QImage cutOut(int width, int height, quint32 seed, QRgb background)
{
    QImage image = randomImage(width, height, QImage::Format_ARGB32, seed);
    // The subject is a circle around the centre with a third of the shorter side as its radius:
    // about 15.7 pixels for an image of 61 by 47.
    const double cx = width / 2.0, cy = height / 2.0, radius = std::min(width, height) / 3.0;
    // The background has a generator of its own, and the subject is drawn before it. The subject
    // is therefore the same whatever background is asked for, which the comparison between
    // backgrounds rests on.
    QRandomGenerator noise(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double distance = std::hypot(x - cx, y - cy);
            const QRgb p = image.pixel(x, y);
            if (distance > radius + 4) {
                // A background of 1 asks for noise. It cannot clash with a colour made by qRgb,
                // which sets the alpha byte to 255.
                const QRgb stored = background == 1 ? noise.generate() : background;
                image.setPixel(x, y, qRgba(qRed(stored), qGreen(stored), qBlue(stored), 0));
            } else {
                // The edge is 4 pixels wide and fades in a straight line: 2 pixels outside the
                // radius the alpha is int(255 * 2 / 4), or 127. Edge pixels keep the subject's
                // colour, so the stored background never shows through them.
                const int alpha = distance < radius ? 255 : int(255 * (radius + 4 - distance) / 4);
                image.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), alpha));
            }
        }
    }
    return image;
}

TEST(QualityFigures, TheColourUnderAlphaZeroChangesNothing)
{
    const QRgb backgrounds[] = {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(0, 255, 0), 1 /* noise */};
    for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGBA64}) {
        SCOPED_TRACE(format);
        // The declared depth follows the format, because the deep figures are expected for the
        // 16-bit source and not for the 8-bit one.
        const SourceDescription source = sourceOfBits(format == QImage::Format_RGBA64 ? 16 : 8);
        const QualityFigures first =
            measuredFigures(cutOut(61, 47, 5, backgrounds[0]).convertToFormat(format), inlineThreadBudget(), source);
        // These two bounds keep the test meaningful: some of the picture has to be transparent,
        // and more than a tenth has to be visible. The circle alone covers about a quarter of the
        // area.
        EXPECT_LT(first.visiblePixels, first.pixels);
        EXPECT_GT(first.visiblePixels, first.pixels / 10);
        for (const QRgb background : backgrounds) {
            SCOPED_TRACE(background);
            const QImage image = cutOut(61, 47, 5, background).convertToFormat(format);
            const QualityFigures figures = measuredFigures(image, inlineThreadBudget(), source);
            expectFiguresEqual(figures, first);
            // Agreeing with the first background is not enough, since all four could be wrong in
            // the same way, so each is also held against the reference.
            expectFiguresEqual(figures, figuresOf(image));
            if (format == QImage::Format_RGBA64) {
                // Stops the test before either optional is read empty.
                ASSERT_TRUE(figures.deep && first.deep);
                EXPECT_EQ(figures.deep->lumaP50, first.deep->lumaP50);
                EXPECT_DOUBLE_EQ(figures.deep->channels[0].mean, first.deep->channels[0].mean);
            }
        }
    }
}

// An image whose every alpha is 255 reads as the same picture without alpha.
TEST(QualityFigures, OpaqueAlphaReadsAsNoAlpha)
{
    const QImage opaque = randomImage(73, 41, QImage::Format_RGB32, 9);
    const QualityFigures withoutAlpha = measuredFigures(opaque);
    // Converting from RGB32 sets each alpha to 255, so the colours are unchanged while the format
    // now has an alpha channel to be weighed.
    const QualityFigures withAlpha = measuredFigures(opaque.convertToFormat(QImage::Format_ARGB32));
    expectFiguresEqual(withAlpha, withoutAlpha);
    EXPECT_EQ(withAlpha.visiblePixels, withAlpha.pixels);
}

// Weighed by hand: alpha 51 counts a fifth of a pixel, alpha 0 nothing.
TEST(QualityFigures, PartlyTransparentPixelsCountByTheirAlpha)
{
    // 5 white pixels at alpha 51 are one pixel's worth; 4 black ones opaque.
    QImage image(10, 1, QImage::Format_ARGB32);
    // 5 times 51 is 255, the weight of one opaque pixel. A new QImage has undefined content, so
    // the two loops and the single pixel after them have to cover all ten columns.
    for (int x = 0; x < 5; ++x)
        image.setPixel(x, 0, qRgba(255, 255, 255, 51));
    for (int x = 5; x < 9; ++x)
        image.setPixel(x, 0, qRgba(0, 0, 0, 255));
    image.setPixel(9, 0, qRgba(255, 0, 0, 0));
    const QualityFigures figures = measuredFigures(image);
    // The total weight is 1 white and 4 black, which makes 5, although ten pixels are stored.
    EXPECT_EQ(figures.visiblePixels, 5u);
    EXPECT_EQ(figures.extremes.all255, 1u);
    EXPECT_EQ(figures.extremes.all0, 4u);
    EXPECT_EQ(figures.luma.histogram[255], 1u);
    EXPECT_EQ(figures.luma.histogram[0], 4u);
    // One white in five gives 255 / 5, or 51. The p50 needs 2.5 of 5 and the 4 black ones reach
    // it; the p95 needs 4.75, which takes the white one too.
    EXPECT_DOUBLE_EQ(figures.luma.mean, 51.0);
    EXPECT_EQ(figures.luma.p50, 0);
    EXPECT_EQ(figures.luma.p95, 255);
    EXPECT_EQ(figures.red.max, 255);
    EXPECT_EQ(figures.green.max, 255); // the red pixel under alpha 0 is not there
    EXPECT_EQ(figures.green.min, 0);
}

TEST(QualityFigures, AWhollyTransparentImageHasNoFigures)
{
    QImage image(7, 3, QImage::Format_ARGB32);
    // White is stored under the alpha of 0, so an unweighed count would report 21 pixels at 255.
    image.fill(qRgba(255, 255, 255, 0));
    const QualityFigures figures = measuredFigures(image);
    EXPECT_EQ(figures.pixels, 21u);
    EXPECT_EQ(figures.visiblePixels, 0u);
    EXPECT_EQ(figures.extremes.all255, 0u);
    EXPECT_EQ(figures.luma.p99, 0);
    // The total weight is 0 here, so a plain division would give NaN. The means are 0 instead, as
    // the percentiles are.
    EXPECT_DOUBLE_EQ(figures.luma.mean, 0.0);
    EXPECT_DOUBLE_EQ(figures.chroma.mean, 0.0);
}

// The deep figures of every 16-bit format the decoders give, against the
// same worked out from QColor's 16-bit colour of each pixel.
TEST(QualityFigures, DeepFiguresOnTheSourceScale)
{
    const SourceDescription sixteen = sourceOfBits(16);
    for (const QImage::Format format : {QImage::Format_Grayscale16, QImage::Format_RGBX64, QImage::Format_RGBA64,
                                        QImage::Format_RGBA64_Premultiplied}) {
        SCOPED_TRACE(format);
        const QImage image = random16BitImage(67, 29, format, 31);
        // The two steps are made separately here, so that the deep part of the measurement can be
        // checked before the figures are built from it.
        const PixelMeasurement m = measurePixels(image, true, inlineThreadBudget(), true);
        ASSERT_TRUE(m.quality && m.quality->deep);
        const QualityFigures figures = qualityFigures(
            image.size(), {m.statistics, m.densities, m.quality->extremes, m.quality->visible, m.quality->deep},
            sixteen);
        ASSERT_TRUE(figures.deep);
        const DeepFigures expected = quality_reference::deepFiguresOf(image);
        // Grayscale16 goes through the same loop: its one sample stands for all three channels.
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_EQ(figures.deep->channels[c].min, expected.channels[c].min) << c;
            EXPECT_EQ(figures.deep->channels[c].max, expected.channels[c].max) << c;
            EXPECT_DOUBLE_EQ(figures.deep->channels[c].mean, expected.channels[c].mean) << c;
        }
        EXPECT_EQ(figures.deep->lumaP01, expected.lumaP01);
        EXPECT_EQ(figures.deep->lumaP50, expected.lumaP50);
        EXPECT_EQ(figures.deep->lumaP99, expected.lumaP99);
        EXPECT_DOUBLE_EQ(figures.deep->lumaMean, expected.lumaMean);
        EXPECT_GT(figures.deep->channels[0].max, 255); // on the 16-bit scale
        // Random 16-bit samples fill the scale without a pattern, so nothing less than all 16 bits
        // would describe them.
        EXPECT_EQ(figures.effectiveBits, 16);
    }
    // 8-bit colours widened to 16 bits use 8 of them.
    EXPECT_EQ(measuredFigures(randomImage(31, 7, QImage::Format_RGBX64, 4), inlineThreadBudget(), sixteen).effectiveBits,
              8);
    // An 8-bit source has no deep figures, whatever it is decoded to.
    const QImage eight = randomImage(5, 5, QImage::Format_RGB32, 3);
    const PixelMeasurement m = measurePixels(eight, true, inlineThreadBudget(), true);
    EXPECT_FALSE(m.quality->deep);
}

// The depth a 16-bit file uses, told while the rows are counted, against
// the rule applied to every sample of the image at once: deep copies of
// 8-bit and 4-bit pictures, one whose last row breaks the pattern, and the
// same with alpha.
TEST(QualityFigures, EffectiveBitsOfDeepImages)
{
    // Draws multiples of step. The integer division keeps them within 16 bits: for 257 it gives
    // 255, so the factor runs from 0 to 254 and the largest sample is 65278; for 4369 it gives 15,
    // and the largest is 61166. The alpha is 65535 throughout, so no sample is lost to
    // transparency.
    const auto widened = [](int width, int height, quint32 seed, quint32 step, QImage::Format format) {
        QImage image(width, height, QImage::Format_RGBA64);
        QRandomGenerator random(seed);
        for (int y = 0; y < height; ++y) {
            QRgba64 *line = reinterpret_cast<QRgba64 *>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] = QRgba64::fromRgba64(quint16(step * (random.generate() % (65536 / step))),
                                              quint16(step * (random.generate() % (65536 / step))),
                                              quint16(step * (random.generate() % (65536 / step))), 65535);
        }
        return image.convertToFormat(format);
    };
    // The slow way to the same answer: gather all samples of the image, then ask effectiveBits
    // once. It is given sorted values without duplicates, as in the table of the next test, and
    // unique removes only neighbours, so the sort has to come first.
    const auto expectedBits = [](const QImage &image) {
        std::vector<quint32> values;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgba64 p = image.pixelColor(x, y).rgba64();
                values.insert(values.end(), {p.red(), p.green(), p.blue()});
            }
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        return effectiveBits(values, 16);
    };
    for (const QImage::Format format : {QImage::Format_RGBX64, QImage::Format_RGBA64, QImage::Format_Grayscale16}) {
        SCOPED_TRACE(format);
        QImage comb = widened(41, 23, 8, 257, format);
        QImage broken = comb.copy();
        // The last pixel of the last row. 1000 lies between 3 * 257 and 4 * 257, so the pattern
        // holds until the very end, and a check that settled early would answer 8.
        broken.setPixelColor(40, 22, QColor::fromRgba64(1000, 1000, 1000));
        const QImage fourBits = widened(41, 23, 9, 4369, format);
        for (const QImage &image : {comb, broken, fourBits}) {
            const int expected = expectedBits(image);
            EXPECT_EQ(measuredFigures(image, inlineThreadBudget(), sourceOfBits(16)).effectiveBits, expected);
            // The thread budget must not change the answer.
            EXPECT_EQ(measuredFigures(image, kTwoThreads, sourceOfBits(16)).effectiveBits, expected);
        }
        if (format == QImage::Format_Grayscale16)
            continue; // Qt's conversion to grey takes each pixel's luminance: no longer a comb
        // Fixed numbers for the rule itself. The comparisons above would also pass if both ways
        // were wrong alike.
        EXPECT_EQ(expectedBits(comb), 8);
        EXPECT_EQ(expectedBits(broken), 16);
        EXPECT_EQ(expectedBits(fourBits), 4);
    }
}

TEST(QualityFigures, EffectiveBits)
{
    // Calls value for 0 up to count - 1 and returns the results in rising order, each once.
    const auto values = [](int count, const std::function<quint32(quint32)> &value) {
        std::vector<quint32> out;
        for (int i = 0; i < count; ++i)
            out.push_back(value(quint32(i)));
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    };
    // A depth counts as used when the values fit a scale of that many bits, whichever way they
    // were widened: by repeating bits (times 257), by a shift (10 bits in steps of 64) or by
    // rescaling with rounding, where 1 of 4095 becomes 16. One value off the pattern, 1000 among
    // multiples of 257, brings back the full 16.
    const struct
    {
        const char *name;
        std::vector<quint32> values;
        int bits;
        // The lower end is fixed too: a single value still takes 1 bit, and no values at all take
        // 0.
        int expected;
    } cases[] = {
        {"every 16-bit value", values(65536, [](quint32 v) { return v; }), 16, 16},
        {"8 bits widened by repeating them", values(256, [](quint32 v) { return v * 257; }), 16, 8},
        {"8 bits widened by a shift", values(256, [](quint32 v) { return v << 8; }), 16, 8},
        {"10 bits widened by a shift", values(1024, [](quint32 v) { return v << 6; }), 16, 10},
        {"12 bits rescaled", values(4096, [](quint32 v) { return (v * 65535 * 2 + 4095) / (2 * 4095); }), 16, 12},
        {"one odd value in 8-in-16", {0, 257, 514, 1000}, 16, 16},
        {"every 8-bit value", values(256, [](quint32 v) { return v; }), 8, 8},
        {"even 8-bit values", values(128, [](quint32 v) { return 2 * v; }), 8, 7},
        {"7-bit levels widened", values(128, [](quint32 v) { return (v * 255 * 2 + 127) / 254; }), 8, 7},
        {"4-bit levels", values(16, [](quint32 v) { return v * 17; }), 8, 4},
        {"black and white", {0, 255}, 8, 1},
        {"black alone", {0}, 8, 1},
        {"2-bit levels", {0, 85, 170, 255}, 8, 2},
        {"nothing", {}, 8, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(effectiveBits(c.values, c.bits), c.expected) << c.name;
}

} // namespace
