#include "stats/quality_tally.h"

#include "test_support.h"
#include "tests/support/quality_reference.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// The grid is never larger than the source in either direction, in the fixed cases and the random
// ones alike.
struct TallyCase
{
    QSize source;
    QSize cells;
};

// Fixed shapes at the edges of the grid, then random ones.
std::vector<TallyCase> tallyCases()
{
    // 64 x 48 into 16 x 12 divides into whole 4 x 4 blocks, while in 31 x 29 into 30 x 28 a cell
    // is slightly wider than a pixel, so cell edges cut through pixels.
    std::vector<TallyCase> cases = {
        {{13, 7}, {5, 3}},   {{40, 30}, {1, 1}}, {{17, 9}, {17, 1}}, {{17, 9}, {1, 9}},
        {{9, 23}, {1, 7}},   {{23, 9}, {7, 1}},  {{11, 11}, {11, 11}}, {{1, 1}, {1, 1}},
        {{1, 37}, {1, 5}},   {{37, 1}, {5, 1}},  {{31, 29}, {30, 28}}, {{64, 48}, {16, 12}},
    };
    QRandomGenerator random(7);
    for (int i = 0; i < 24; ++i) {
        // The upper bound of bounded is exclusive, so sides run from 1 to 40, and the cells drawn
        // below from 1 to the side itself.
        const int width = int(random.bounded(1, 41));
        const int height = int(random.bounded(1, 41));
        cases.push_back({{width, height}, {int(random.bounded(1, width + 1)), int(random.bounded(1, height + 1))}});
    }
    return cases;
}

// Rows split at random heights, odd ones included.
std::vector<std::pair<int, int>> randomBands(int height, QRandomGenerator &random)
{
    std::vector<std::pair<int, int>> bands;
    for (int first = 0; first < height;) {
        // One to five rows, cut to what remains, so the bands cover the height with no gap or
        // overlap. For height 7, draws of 5 and 4 give {0, 5} and {5, 2}.
        const int rows = std::min(height - first, int(random.bounded(1, 6)));
        bands.push_back({first, rows});
        first += rows;
    }
    return bands;
}

QImage bandOf(const QImage &image, int first, int count)
{
    // The copy's rows start again at 0, which is why addBand is told the band's first row
    // separately.
    return image.copy(0, first, image.width(), count);
}

void expectAreaSumsEqual(const AreaSums &actual, const AreaSums &expected)
{
    EXPECT_EQ(actual.source, expected.source);
    EXPECT_EQ(actual.cells, expected.cells);
    EXPECT_EQ(actual.sums, expected.sums);
}

void expectExtremesEqual(const ExtremePixels &actual, const ExtremePixels &expected)
{
    EXPECT_EQ(actual.all255, expected.all255);
    EXPECT_EQ(actual.all0, expected.all0);
}

// A random image with some pixels white or black in all three channels,
// whatever their alpha.
QImage tallyImage(QSize size, QImage::Format format, quint32 seed)
{
    QImage image = randomImage(size.width(), size.height(), QImage::Format_ARGB32, seed);
    QRandomGenerator random(seed);
    // About one pixel in five is replaced. The image is still unpremultiplied ARGB32 here, so
    // white keeps 255 in its channels even at alpha 0.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            if (random.bounded(5) == 0)
                image.setPixel(x, y, random.bounded(2) ? qRgba(255, 255, 255, int(random.bounded(256))) : qRgba(0, 0, 0, 255));
    return image.convertToFormat(format);
}

// Against the pixel-by-cell computation, on every decoder format: the whole
// image at once, bands out of order, and two tallies merged.
TEST(QualityTally, AreaSumsAndExtremesEqualThePlainComputation)
{
    QRandomGenerator random(3);
    std::mt19937 shuffler(5);
    quint32 seed = 1;
    for (const TallyCase &c : tallyCases()) {
        const QImage::Format format = decoderFormats()[seed % decoderFormats().size()];
        const QImage image = tallyImage(c.source, format, seed++);
        const std::string what = std::to_string(c.source.width()) + "x" + std::to_string(c.source.height()) + " into " +
                                 std::to_string(c.cells.width()) + "x" + std::to_string(c.cells.height()) +
                                 ", format " + std::to_string(int(format));
        SCOPED_TRACE(what);
        const AreaSums expected = quality_reference::areaSumsOf(image, c.cells);
        const ExtremePixels extremes = quality_reference::extremesOf(image);

        QualityTally whole(c.source, c.cells);
        whole.addBand(image, 0);
        expectExtremesEqual(whole.extremes(), extremes);
        expectAreaSumsEqual(whole.takeAreaSums(), expected);

        std::vector<std::pair<int, int>> bands = randomBands(c.source.height(), random);
        std::shuffle(bands.begin(), bands.end(), shuffler);
        QualityTally shuffled(c.source, c.cells);
        QualityTally other(c.source, c.cells);
        for (std::size_t i = 0; i < bands.size(); ++i)
            (i % 2 ? other : shuffled).addBand(bandOf(image, bands[i].first, bands[i].second), bands[i].first);
        shuffled.merge(other);
        expectExtremesEqual(shuffled.extremes(), extremes);
        expectAreaSumsEqual(shuffled.takeAreaSums(), expected);
    }
}

// 16-bit values anywhere between the multiples of 257, so that the
// reduction to 8 bits rounds, and near the ends so that some pixels reduce
// to 255 or 0 in all channels without being 65535 or 0.
TEST(QualityTally, SixteenBitPixelsAreReducedAsTheReaderReducesThem)
{
    QRandomGenerator random(11);
    const QSize source(67, 41);
    const QSize cells(13, 8);
    for (const QImage::Format format : {QImage::Format_RGBX64, QImage::Format_RGBA64}) {
        QImage image(source, format);
        for (int y = 0; y < source.height(); ++y) {
            quint16 *line = reinterpret_cast<quint16 *>(image.scanLine(y));
            for (int x = 0; x < source.width() * 4; ++x) {
                const quint32 pick = random.bounded(4u);
                line[x] = pick == 0 ? quint16(random.bounded(200u)) : pick == 1 ? quint16(65535 - random.bounded(200u))
                                                                                  : quint16(random.bounded(65536u));
            }
            if (format == QImage::Format_RGBX64)
                for (int x = 0; x < source.width(); ++x)
                    line[4 * x + 3] = 0xffff;
        }
        SCOPED_TRACE(int(format));
        QualityTally tally(source, cells);
        tally.addBand(image, 0);
        expectExtremesEqual(tally.extremes(), quality_reference::extremesOf(image));
        expectAreaSumsEqual(tally.takeAreaSums(), quality_reference::areaSumsOf(image, cells));
    }
}

// Every cell's alpha sum is 255 x its area for an opaque image, and the
// cells' areas add up to the image's: nothing spills past an edge.
TEST(QualityTally, OpaqueCellsHoldExactlyTheirArea)
{
    for (const TallyCase &c : tallyCases()) {
        const QImage image = randomImage(c.source.width(), c.source.height(), QImage::Format_RGB32, 9);
        QualityTally tally(c.source, c.cells);
        tally.addBand(image, 0);
        const AreaSums area = tally.takeAreaSums();
        // Four sums a cell with alpha last: 13 x 7 into 5 x 3 gives 60. The length is checked
        // before the loop relies on it.
        ASSERT_EQ(area.sums.size(), std::size_t(c.cells.width() * c.cells.height() * 4));
        for (std::size_t cell = 0; cell < area.sums.size() / 4; ++cell)
            EXPECT_EQ(area.sums[cell * 4 + 3], 255 * area.cellArea()) << cell;
    }
}

} // namespace
