/*
 * Checks how pixels are counted into two 256 x 256 grids: the waveform, by luma row and image
 * column, and the vectorscope, by Cr row and Cb column. The first tests run whole images through
 * accumulateScopeDensities and look at known cells, at totals or at complete grids. The
 * DensityPlacement tests go one level down, to the cell indices that DensityCells gives for a
 * pixel and RowDensityCells for a row. cellsByTheFormulas is the yardstick for both levels, so its
 * order of operations matters as much as its constants.
 */
#include "scopes/scope_densities.h"

#include "scopes/density_cells.h"
#include "scopes/row_density_cells.h"

#include "test_support.h"
#include "tests/support/reference_readings.h"
#include "tests/support/whole_image.h"

#include <QRandomGenerator>

#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

namespace {

// Grids are stored row after row: luma row 54 in column 3 is cell 54 * 256 + 3 = 13827.
quint64 cellAt(const DensityGrid &grid, int row, int column)
{
    return grid.cells[std::size_t(row) * 256 + column];
}

quint64 total(const DensityGrid &grid)
{
    // The start value sets the type of the sum; a plain 0 would add up in int.
    return std::accumulate(grid.cells.begin(), grid.cells.end(), quint64(0));
}

// Each grid of a one-pixel image holds a single count.
QPair<int, int> onlyCell(const DensityGrid &grid)
{
    for (int i = 0; i < 65536; ++i)
        if (grid.cells[i] != 0)
            return {i / 256, i % 256};
    // No expected cell is negative, so an empty grid fails the comparison instead of passing for
    // cell (0, 0).
    return {-1, -1};
}

TEST(ScopeDensities, PureColoursLandInTheirCells)
{
    struct Case
    {
        QRgb colour;
        int lumaRow;
        int crRow;
        int cbColumn;
    };
    // Red, for example: luma 255 * 0.2126 = 54.2 gives row 54; Cr is (1 - 0.2126) / 1.5748 + 0.5 =
    // 1, so row 255; Cb is -0.2126 / 1.8556 + 0.5 = 0.385, times 255 is 98.3, so column 98. Black
    // has both chroma values at 127.5, which rounds away from zero to 128.
    const Case cases[] = {
        {qRgb(0, 0, 0), 0, 128, 128},       {qRgb(255, 255, 255), 255, 128, 128},
        {qRgb(255, 0, 0), 54, 255, 98},     {qRgb(0, 255, 0), 182, 12, 29},
        {qRgb(0, 0, 255), 18, 116, 255},    {qRgb(0, 255, 255), 201, 0, 157},
        {qRgb(255, 0, 255), 73, 243, 226},  {qRgb(255, 255, 0), 237, 139, 0},
    };
    for (const Case &c : cases) {
        const ScopeDensities d = accumulateScopeDensities(solidImage(1, 1, QColor(c.colour)));
        EXPECT_EQ(onlyCell(d.waveform), qMakePair(c.lumaRow, 0)) << std::hex << c.colour;
        EXPECT_EQ(onlyCell(d.vectorscope), qMakePair(c.crRow, c.cbColumn)) << std::hex << c.colour;
    }
}

TEST(ScopeDensities, GreysSitOnTheLumaDiagonalAndTheCentre)
{
    // With 256 columns each image column keeps its own grid column, and the luma weights add up to
    // 1, so grey v lands in row v of column v.
    QImage ramp(256, 1, QImage::Format_RGB32);
    for (int v = 0; v < 256; ++v)
        ramp.setPixel(v, 0, qRgb(v, v, v));
    const ScopeDensities d = accumulateScopeDensities(ramp);
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(cellAt(d.waveform, v, v), 1u) << v;
    // Three greys come out a hair below the rounding edge of the centre.
    EXPECT_EQ(cellAt(d.vectorscope, 127, 127), 3u);
    EXPECT_EQ(cellAt(d.vectorscope, 128, 128), 253u);
    // These are the three greys counted in cell (127, 127) above, each checked alone.
    for (const int v : {95, 190, 215})
        EXPECT_EQ(onlyCell(accumulateScopeDensities(solidImage(1, 1, QColor(v, v, v))).vectorscope),
                  qMakePair(127, 127))
            << v;
}

TEST(ScopeDensities, ImageColumnsSpreadOverTheGridWidth)
{
    // Black has luma 0, so every filled cell lies in row 0 and scanning that row finds all the
    // columns used.
    const auto columnsFilled = [](int width) {
        const ScopeDensities d = accumulateScopeDensities(solidImage(width, 1, Qt::black));
        std::vector<int> columns;
        for (int c = 0; c < 256; ++c)
            if (cellAt(d.waveform, 0, c))
                columns.push_back(c);
        return columns;
    };
    EXPECT_EQ(columnsFilled(1), std::vector<int>({0}));
    EXPECT_EQ(columnsFilled(2), std::vector<int>({0, 255}));
    // Column x goes to x * 255 / (width - 1), rounded down: the middle of three is 127.5, so 127.
    // At width 1 that divisor would be zero, and the single column belongs in 0.
    EXPECT_EQ(columnsFilled(3), std::vector<int>({0, 127, 255}));

    const ScopeDensities wide = accumulateScopeDensities(solidImage(1920, 1, Qt::black));
    // 7 * 255 / 1919 is still below 1 while 8 * 255 / 1919 is above it; at the far end, column
    // 1918 gives 254.9 and stays in 254.
    EXPECT_EQ(cellAt(wide.waveform, 0, 0), 8u) << "image columns 0 to 7";
    EXPECT_EQ(cellAt(wide.waveform, 0, 255), 1u) << "only the last image column";
}

TEST(ScopeDensities, AlphaIsIgnoredAndPremultipliedIsUnpremultiplied)
{
    // The same red at alpha 255, 9 and 0 must count three times in red's cell, with no weighting
    // or skipping by alpha.
    QImage straight(3, 1, QImage::Format_ARGB32);
    straight.setPixel(0, 0, qRgba(255, 0, 0, 255));
    straight.setPixel(1, 0, qRgba(255, 0, 0, 9));
    straight.setPixel(2, 0, qRgba(255, 0, 0, 0));
    EXPECT_EQ(cellAt(accumulateScopeDensities(straight).vectorscope, 255, 98), 3u);

    QImage premultiplied(1, 1, QImage::Format_ARGB32_Premultiplied);
    premultiplied.setPixel(0, 0, qRgba(0, 0, 0, 0));
    const ScopeDensities d = accumulateScopeDensities(premultiplied);
    EXPECT_EQ(onlyCell(d.waveform), qMakePair(0, 0)) << "transparent counts as black";
    EXPECT_EQ(onlyCell(d.vectorscope), qMakePair(128, 128));
}

TEST(ScopeDensities, NullImageLeavesBothGridsEmpty)
{
    const ScopeDensities d = accumulateScopeDensities(QImage());
    EXPECT_EQ(total(d.waveform), 0u);
    EXPECT_EQ(total(d.vectorscope), 0u);
}

// Whatever the decoder's format, the grids equal those of a straight 32-bit copy.
TEST(ScopeDensities, EveryFormatAgreesWithItsStraightCopy)
{
    for (const QImage::Format format : decoderFormats()) {
        const QImage image = randomImage(97, 31, format, 11);
        const ScopeDensities d = accumulateScopeDensities(image);
        const ScopeDensities expected = referenceDensities(image.convertToFormat(QImage::Format_ARGB32));
        EXPECT_EQ(d.waveform.cells, expected.waveform.cells) << format;
        EXPECT_EQ(d.vectorscope.cells, expected.vectorscope.cells) << format;
        // 97 * 31 = 3007 pixels, each counted exactly once per grid.
        EXPECT_EQ(total(d.waveform), 97u * 31u) << format;
        EXPECT_EQ(total(d.vectorscope), 97u * 31u) << format;
    }
}

// The cells of one colour by the formulas, evaluated in doubles and in the
// stated order.
DensityCells::Cells cellsByTheFormulas(int R, int G, int B)
{
    const auto clamp255 = [](long v) { return int(std::min(std::max(v, 0L), 255L)); };
    // Floating-point sums depend on their order. Green and red are added first, then blue; another
    // order can move the last bit and push a value such as a grey's 127.5 over a rounding edge.
    const double luma = (G * 0.7152 + R * 0.2126) + B * 0.0722;
    const double r = R / 255.0, g = G / 255.0, b = B / 255.0;
    // Computed anew from the scaled channels rather than as luma / 255, which could differ in the
    // last bit.
    const double Y = (g * 0.7152 + r * 0.2126) + b * 0.0722;
    // The divisors are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), which bring each difference into
    // -0.5 to 0.5 before the shift to 0 to 1.
    const int cb = clamp255(std::lround(((b - Y) / 1.8556 + 0.5) * 255.0));
    const int cr = clamp255(std::lround(((r - Y) / 1.5748 + 0.5) * 255.0));
    return {clamp255(std::lround(luma)), cr * 256 + cb};
}

// Every 8-bit colour once, against the formulas evaluated per pixel, in
// doubles and in the stated order.
TEST(ScopeDensities, EveryColourMatchesTheFormulas)
{
    // 4096 * 4096 is 2^24, so y * 4096 + x runs through each RGB value exactly once.
    QImage image(4096, 4096, QImage::Format_RGB32);
    for (int y = 0; y < 4096; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < 4096; ++x)
            line[x] = 0xff000000u | quint32(y * 4096 + x);
    }
    const ScopeDensities d = accumulateScopeDensities(image);

    DensityGrid waveform;
    DensityGrid vectorscope;
    for (int y = 0; y < 4096; ++y)
        for (int x = 0; x < 4096; ++x) {
            const quint32 c = quint32(y * 4096 + x);
            const DensityCells::Cells cells = cellsByTheFormulas(int(c >> 16), int((c >> 8) & 0xff), int(c & 0xff));
            // The top of the range is reached only at x = 4095; image columns 0 to 16 share grid
            // column 0.
            const int column = int(std::min<quint64>(quint64(x) * 255 / 4095, 255));
            ++waveform.cells[cells.lumaRow * 256 + column];
            ++vectorscope.cells[cells.chromaCell];
        }
    EXPECT_EQ(d.waveform.cells, waveform.cells);
    EXPECT_EQ(d.vectorscope.cells, vectorscope.cells);
}

const char *nameOf(RowDensityCells::Instructions use)
{
    // Without a default label, a compiler that warns about switches can point out an enumerator
    // added without a name.
    switch (use) {
    case RowDensityCells::Instructions::OnePixelAtATime:
        return "one pixel at a time";
    case RowDensityCells::Instructions::Avx2:
        return "AVX2";
    case RowDensityCells::Instructions::Avx512:
        return "AVX-512";
    }
    return "?";
}

// Every 8-bit colour once, under any alpha, placed pixel by pixel and a row
// at a time with every set of instructions this processor has.
TEST(DensityPlacement, EveryColourFallsWhereTheFormulasPutIt)
{
    const DensityCells cells;
    const RowDensityCells rows(cells);
    // Only the instruction sets this processor can run are tried, so what the test covers depends
    // on the machine.
    const std::vector<RowDensityCells::Instructions> ways = RowDensityCells::available();
    QRandomGenerator random(7);
    std::vector<QRgb> line(4096);
    std::vector<int> columnStarts(4096);
    std::vector<quint32> waveformCells(4096);
    std::vector<quint32> chromaCells(4096);
    // Misses are counted and checked once at the end, as there are over 16 million pixels for each
    // way of placing them.
    quint64 pixelMisses = 0;
    std::vector<quint64> rowMisses(ways.size(), 0);
    for (int y = 0; y < 4096; ++y) {
        std::vector<DensityCells::Cells> expected(4096);
        for (int x = 0; x < 4096; ++x) {
            line[x] = random.bounded(256u) << 24 | quint32(y * 4096 + x);
            // placeRow adds the luma row to a column's start, so its waveform indices run column
            // by column, unlike DensityGrid. Red in column 3 gives 3 * 256 + 54 = 822 here. Chroma
            // indices do follow the grid's row-by-row layout.
            columnStarts[x] = (x % 256) * 256;
            const QRgb c = line[x];
            expected[x] = cellsByTheFormulas(qRed(c), qGreen(c), qBlue(c));
            const DensityCells::Cells placed = cells.place({qRed(c), qGreen(c), qBlue(c), qAlpha(c)});
            pixelMisses += placed.lumaRow != expected[x].lumaRow || placed.chromaCell != expected[x].chromaCell;
        }
        for (std::size_t w = 0; w < ways.size(); ++w) {
            rows.placeRow(line.data(), 4096, columnStarts.data(), waveformCells.data(), chromaCells.data(), ways[w]);
            for (int x = 0; x < 4096; ++x)
                rowMisses[w] += waveformCells[x] != quint32(columnStarts[x] + expected[x].lumaRow) ||
                                chromaCells[x] != quint32(expected[x].chromaCell);
        }
    }
    EXPECT_EQ(pixelMisses, 0u);
    for (std::size_t w = 0; w < ways.size(); ++w)
        EXPECT_EQ(rowMisses[w], 0u) << nameOf(ways[w]);
}

// Rows of every width up to a few vectors, with greys and colours on
// rounding edges among them, so that the part after the last whole vector
// and the lanes taken one by one are placed too.
TEST(DensityPlacement, RowsOfAnyWidthArePlacedLikeSinglePixels)
{
    const DensityCells cells;
    const RowDensityCells rows(cells);
    QRandomGenerator random(11);
    // Black and the greys have chroma at or next to 127.5, between cells 127 and 128, where the
    // smallest difference in arithmetic shows.
    const QRgb onEdges[] = {0xff808080, 0x00000000, 0xffffffff, 0xff0000ff, 0xffff0000, 0xffffff00, 0xff7f7f7f};
    for (const RowDensityCells::Instructions use : RowDensityCells::available()) {
        // A 256-bit register holds 8 pixels and a 512-bit one 16, so widths up to 40 include rows
        // shorter than one register, exact multiples and every remainder.
        for (int width = 1; width <= 40; ++width) {
            std::vector<QRgb> line(width);
            std::vector<int> columnStarts(width);
            for (int x = 0; x < width; ++x) {
                line[x] = random.bounded(3) == 0 ? onEdges[random.bounded(int(std::size(onEdges)))] : random.generate();
                columnStarts[x] = int(random.bounded(256)) * 256;
            }
            // Cell indices end at 65535, so an entry that placeRow leaves unwritten keeps this
            // filler and fails below.
            std::vector<quint32> waveformCells(width, 0xdeadbeef);
            std::vector<quint32> chromaCells(width, 0xdeadbeef);
            rows.placeRow(line.data(), width, columnStarts.data(), waveformCells.data(), chromaCells.data(), use);
            for (int x = 0; x < width; ++x) {
                SCOPED_TRACE(testing::Message() << nameOf(use) << ", width " << width << ", pixel " << x);
                const QRgb c = line[x];
                // Single-pixel placement serves as the reference here, having been held against
                // the formulas in the test before. It is given alpha 255 while the row has
                // arbitrary alpha, so a result that depended on alpha would differ.
                const DensityCells::Cells expected = cells.place({qRed(c), qGreen(c), qBlue(c), 255});
                EXPECT_EQ(waveformCells[x], quint32(columnStarts[x] + expected.lumaRow));
                EXPECT_EQ(chromaCells[x], quint32(expected.chromaCell));
            }
        }
    }
}

} // namespace
