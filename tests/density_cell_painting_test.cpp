#include "scopes/cbcr_vectorscope.h"
#include "scopes/luma_waveform.h"
#include "scopes/rect_fill.h"
#include "tests/support/qpainter_scopes.h"
#include "tests/support/whole_image.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// "" when equal, else how many pixels differ and where the first is.
std::string difference(const QImage &expected, const QImage &actual)
{
    if (expected.size() != actual.size() || expected.format() != actual.format())
        return "different sizes or formats";
    int count = 0;
    std::string first;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (expected.pixel(x, y) != actual.pixel(x, y) && count++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return count == 0 ? std::string() : std::to_string(count) + " pixels differ, first at " + first;
}

using CountOf = std::function<quint64(int row, int column, std::mt19937 &random)>;

DensityGrid gridOf(unsigned seed, const CountOf &countOf)
{
    std::mt19937 random(seed);
    DensityGrid grid;
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j)
            grid.cells[std::size_t(i) * 256 + j] = countOf(i, j, random);
    return grid;
}

// Soft gradients with noise, as a photograph gives.
DensityGrid photoLike(bool waveform)
{
    QImage image(640, 360, QImage::Format_RGB32);
    std::mt19937 random(3);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double u = double(x) / image.width(), v = double(y) / image.height();
            const int noise = int(random() % 21) - 10;
            const int r = int(127.5 + 120.0 * std::sin(6.0 * u + 2.0 * v)) + noise;
            const int g = int(250.0 * v * (1.0 - 0.5 * u)) + noise / 2;
            const int b = int(127.5 + 120.0 * std::cos(9.0 * u * v + 1.0)) - noise;
            image.setPixel(x, y, qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)));
        }
    const ScopeDensities densities = accumulateScopeDensities(image);
    return waveform ? densities.waveform : densities.vectorscope;
}

struct GridCase
{
    const char *name;
    std::function<DensityGrid(bool waveform)> grid;
};

std::vector<GridCase> gridCases()
{
    const auto counts = [](unsigned seed, CountOf countOf) {
        return [seed, countOf](bool) { return gridOf(seed, countOf); };
    };
    return {
        {"every cell, random counts up to 1e6",
         counts(1, [](int, int, std::mt19937 &r) { return quint64(1 + r() % 1000000); })},
        {"every cell, counts of any size",
         counts(2, [](int, int, std::mt19937 &r) { return (quint64(r()) << 32 | r()) >> (r() % 64) | 1; })},
        {"every cell 1 and one at 2^64 - 1",
         counts(3, [](int i, int j, std::mt19937 &) { return i == 77 && j == 3 ? ~quint64(0) : quint64(1); })},
        {"every cell alike", counts(4, [](int, int, std::mt19937 &) { return quint64(5); })},
        {"one cell in a hundred",
         counts(5, [](int, int, std::mt19937 &r) { return r() % 100 == 0 ? quint64(1 + r() % 5000) : quint64(0); })},
        {"checkerboard",
         counts(6, [](int i, int j, std::mt19937 &r) { return (i + j) % 2 ? quint64(0) : quint64(1 + r() % 300); })},
        {"every other row",
         counts(7, [](int i, int, std::mt19937 &r) { return i % 2 ? quint64(0) : quint64(1 + r() % 90); })},
        {"the plot's four sides",
         counts(8, [](int i, int j, std::mt19937 &r) {
             return i < 2 || i > 253 || j < 2 || j > 253 ? quint64(1 + r() % 40) : quint64(0);
         })},
        {"photo-like", photoLike},
    };
}

// The renderers, their cells written into the canvas, give the very pixels
// and PNG bytes that QPainter's fillRect of every cell gives.
TEST(DensityCellPainting, RenderersGiveTheBytesOfQPainterFills)
{
    const QImage emptyWaveform = renderDensityScopeWithQPainter(lumaWaveformLook(), DensityGrid()).image;
    const QImage emptyVectorscope = renderDensityScopeWithQPainter(cbcrVectorscopeLook(), DensityGrid()).image;
    for (const GridCase &test : gridCases()) {
        const DensityGrid waveformGrid = test.grid(true);
        const RenderedPlot filledWaveform = renderDensityScopeWithQPainter(lumaWaveformLook(), waveformGrid);
        const RenderedPlot writtenWaveform = renderLumaWaveform(waveformGrid);
        EXPECT_NE(filledWaveform.image, emptyWaveform) << test.name << ": cells are drawn";
        EXPECT_EQ(difference(filledWaveform.image, writtenWaveform.image), "") << test.name << ", waveform";
        EXPECT_TRUE(filledWaveform.png == writtenWaveform.png) << test.name << ", waveform";

        const DensityGrid vectorscopeGrid = test.grid(false);
        const RenderedPlot filledVectorscope =
            renderDensityScopeWithQPainter(cbcrVectorscopeLook(), vectorscopeGrid);
        const RenderedPlot writtenVectorscope = renderCbCrVectorscope(vectorscopeGrid);
        EXPECT_NE(filledVectorscope.image, emptyVectorscope) << test.name << ": cells are drawn";
        EXPECT_EQ(difference(filledVectorscope.image, writtenVectorscope.image), "") << test.name << ", vectorscope";
        EXPECT_TRUE(filledVectorscope.png == writtenVectorscope.png) << test.name << ", vectorscope";
    }
}

constexpr int kFirstAlpha = 41;
constexpr int kAlphas = 200; // 41..240, every alpha a drawn cell can have

// Every cell of a scope at every alpha: round k puts alpha 41 + (cell + k) %
// 200 at each cell, so over the rounds each cell takes each alpha once, over
// the real grid lines and under the real texts, with neighbours of other
// alphas overlapping it. Each round is drawn again with only the cells of
// one parity of row and column, so that each cell also takes each alpha
// alone over the grid, its neighbours left out.
void expectEveryAlphaAtEveryCell(const DensityScopeLook &look)
{
    int differing = 0;
    for (int round = 0; round < kAlphas; ++round) {
        for (int parity = -1; parity < 4; ++parity) {
            std::vector<quint8> alphas(std::size_t(256) * 256, 0);
            for (int cell = 0; cell < 256 * 256; ++cell) {
                const int i = cell / 256, j = cell % 256;
                if (parity < 0 || (i % 2) * 2 + j % 2 == parity)
                    alphas[std::size_t(cell)] = quint8(kFirstAlpha + (cell + round) % kAlphas);
            }
            const std::string found =
                difference(drawDensityScopeWithQPainter(look, alphas), drawDensityScope(look, alphas));
            if (!found.empty() && differing++ < 5)
                ADD_FAILURE() << "round " << round << (parity < 0 ? ", every cell" : ", cells of parity ")
                              << (parity < 0 ? "" : std::to_string(parity)) << ": " << found;
        }
    }
    EXPECT_EQ(differing, 0) << "rounds that differ";
}

TEST(DensityCellPainting, EveryAlphaAtEveryWaveformCellIsQPaintersPixels)
{
    expectEveryAlphaAtEveryCell(lumaWaveformLook());
}

TEST(DensityCellPainting, EveryAlphaAtEveryVectorscopeCellIsQPaintersPixels)
{
    expectEveryAlphaAtEveryCell(cbcrVectorscopeLook());
}

// The state the renderers draw their cells in is one the writes take, so the
// comparisons above hold the written cells against QPainter's, not
// QPainter's against themselves.
TEST(DensityCellPainting, ThePlotsPainterIsWrittenDirectly)
{
    const QSize sizes[] = {{plot_look::kWideCanvasWidth, plot_look::kWideCanvasHeight}, {560, 560}};
    for (const QSize &size : sizes) {
        QImage canvas = plotCanvas(size.width(), size.height());
        QPainter painter;
        beginPlot(painter, canvas);
        drawWidePlotGrid(painter, 26.0, 204.0);
        const std::optional<CanvasPixels> pixels = canvasPixelsOf(painter);
        ASSERT_TRUE(pixels) << size.width();
        EXPECT_EQ(pixels->width, size.width());
        EXPECT_EQ(pixels->height, size.height());
        EXPECT_TRUE(fillRectOnCanvas(*pixels, QRectF(44.0, 229.0, 708.0 / 255.0, 1.0), 0x80406080))
            << size.width() << ": a cell in the plot";
        EXPECT_EQ(static_cast<const uchar *>(static_cast<const void *>(pixels->bits)), canvas.constBits())
            << size.width() << ": the buffer the painter draws into";
        painter.end();
    }
}

} // namespace
