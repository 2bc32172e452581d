#include "scopes/strip_fill.h"
#include "scopes/column_paths.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr int kImageWidth = 240;
constexpr int kImageHeight = 150;

// A premultiplied backdrop whose every pixel differs, so that a blend with
// a wrong coverage shows.
QImage backdrop()
{
    QImage image(kImageWidth, kImageHeight, QImage::Format_ARGB32_Premultiplied);
    // The fixed seed makes each call return the same pixels, so the expected and the actual image
    // start out equal and can differ only by what is drawn.
    std::mt19937 random(7);
    for (int y = 0; y < kImageHeight; ++y)
        for (int x = 0; x < kImageWidth; ++x) {
            // Alpha lies between 128 and 255, and each colour channel is then taken from 0 to
            // alpha, because a premultiplied channel may not exceed its alpha. With alpha 200, for
            // instance, red is at most 200.
            const int alpha = 128 + int(random() % 128);
            image.setPixel(x, y, qRgba(int(random() % (alpha + 1)), int(random() % (alpha + 1)),
                                       int(random() % (alpha + 1)), alpha));
        }
    return image;
}

QImage painted(const std::function<void(QPainter &)> &draw)
{
    QImage image = backdrop();
    QPainter painter(&image);
    // Set before draw runs, so that draw can still switch it off, as the "no antialiasing" state
    // does.
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return image;
}

// "" when equal, else where the first difference is and how many pixels differ.
std::string difference(const QImage &expected, const QImage &actual)
{
    // The size is taken from expected alone, so actual must be at least as large. The
    // post-increment runs only for a differing pixel: all of them are counted, but only the first
    // in row order is kept for the message.
    int count = 0;
    std::string first;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (expected.pixel(x, y) != actual.pixel(x, y) && count++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return count == 0 ? std::string() : std::to_string(count) + " pixels differ, first at " + first;
}

QPainterPath polygon(const std::vector<QPointF> &points, Qt::FillRule rule)
{
    QPainterPath path;
    path.setFillRule(rule);
    // Reads the first point without a check, so the list must not be empty.
    path.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    path.closeSubpath();
    return path;
}

// Tall spikes side by side, the shape that is slow to rasterise at once.
std::vector<QPointF> combPoints(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> height(5.0, 140.0);
    std::vector<QPointF> points{{10.0, 145.0}};
    // Even i gives a spike tip between y 5 and 140, odd i a point on the base at y 145. The
    // fractional steps keep moving the edges within a pixel: i = 2 gives x = 10 + 5.546875 +
    // 0.015625 = 15.5625.
    for (int i = 0; i < 80; ++i)
        points.emplace_back(10.0 + i * 2.7734375 + (i % 3) * 0.0078125, i % 2 ? 145.0 : 145.0 - height(random));
    points.emplace_back(points.back().x(), 145.0);
    return points;
}

std::vector<QPointF> randomPoints(unsigned seed, int count)
{
    std::mt19937 random(seed);
    // The ranges go beyond the image on all sides, so that outlines also cross its borders.
    std::uniform_real_distribution<double> x(-30.0, kImageWidth + 30.0);
    std::uniform_real_distribution<double> y(-10.0, kImageHeight + 10.0);
    std::vector<QPointF> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(x(random), y(random));
    return points;
}

// Points on and within a rounding step of pixel borders, where an edge
// counts as reaching two strips.
std::vector<QPointF> borderPoints()
{
    std::vector<QPointF> points;
    for (int i = 0; i < 40; ++i) {
        const double offsets[] = {0.0, 1.0 / 64, -1.0 / 64, 1.0 / 128, -1.0 / 128, 0.5};
        // For i = 1 this is (10.015625, 21), just right of border 10; for i = 2 it is (14.984375,
        // 129), just left of border 15.
        points.emplace_back(5 + i * 5 + offsets[i % 6], i % 2 ? 20.0 + i : 130.0 - i * 0.5);
    }
    points.emplace_back(205.0, 140.0);
    // When polygon closes the outline, its last edge runs from here up to the first point (5,
    // 130), exactly along a pixel border.
    points.emplace_back(5.0, 140.0);
    return points;
}

QPainterPath severalSubpaths()
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // The random outlines overlap one another, and under the winding rule their windings add up,
    // so losing one subpath in a strip can change the fill of another.
    for (unsigned seed = 1; seed <= 4; ++seed)
        path.addPath(polygon(randomPoints(seed * 11, 9), Qt::WindingFill));
    path.addRect(QRectF(3.25, 4.5, 6.0, 100.0));     // wholly left of most strips
    path.addRect(QRectF(220.5, 10.25, 15.0, 120.0)); // wholly right of most strips
    return path;
}

QPainterPath openPolyline(const std::vector<QPointF> &points)
{
    QPainterPath path;
    // The path is left open, so that a stroke gets caps at both ends.
    path.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    return path;
}

struct FillCase
{
    const char *name;
    QPainterPath path;
};

std::vector<FillCase> fillCases()
{
    return {
        {"comb, odd-even", polygon(combPoints(1), Qt::OddEvenFill)},
        {"comb, winding", polygon(combPoints(2), Qt::WindingFill)},
        {"random, odd-even", polygon(randomPoints(3, 60), Qt::OddEvenFill)},
        {"random, winding", polygon(randomPoints(4, 60), Qt::WindingFill)},
        {"pixel borders", polygon(borderPoints(), Qt::OddEvenFill)},
        {"several subpaths", severalSubpaths()},
    };
}

TEST(StripFill, FillsTheSamePixelsAsFillPath)
{
    // With the translucent brush, a pixel painted by two neighbouring strips would come out darker
    // or lighter than one painted once; the opaque one covers the plain case.
    const QBrush brushes[] = {QBrush(QColor(255, 70, 70, 45)), QBrush(QColor(20, 200, 90))};
    for (const FillCase &test : fillCases()) {
        for (const QBrush &brush : brushes) {
            const QImage expected = painted([&](QPainter &p) { p.fillPath(test.path, brush); });
            // The width must not affect the result, not even 0 or 500, which is more than the 240
            // pixels of the image.
            for (const int stripWidth : {0, 1, 3, 16, 500}) {
                const QImage actual =
                    painted([&](QPainter &p) { fillPathInStrips(p, test.path, brush, stripWidth); });
                EXPECT_EQ(difference(expected, actual), "")
                    << test.name << ", strips " << stripWidth << ", alpha " << brush.color().alpha();
            }
        }
    }
}

TEST(StripFill, StrokesTheSamePixelsAsStrokePath)
{
    const QPainterPath lines[] = {openPolyline(combPoints(5)), openPolyline(randomPoints(6, 50)),
                                  openPolyline(borderPoints())};
    // No cap or join is given, so this pen and the thin one use the QPen defaults, a square cap
    // and a bevel join.
    QPen histogramPen(QBrush(QColor(100, 170, 255, 220)), 1.5);
    // A mitre join reaches out past its vertex, so the stroke can touch columns that the line
    // itself does not.
    QPen flatMitre(QBrush(QColor(90, 230, 90)), 2.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    QPen roundJoin(QBrush(QColor(255, 90, 90, 200)), 3.0, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin);
    QPen thin(QBrush(QColor(255, 255, 255, 128)), 1.0);
    for (const QPainterPath &line : lines) {
        for (const QPen &pen : {histogramPen, flatMitre, roundJoin, thin}) {
            const QImage expected = painted([&](QPainter &p) { p.strokePath(line, pen); });
            for (const int stripWidth : {0, 1, 7}) {
                const QImage actual = painted([&](QPainter &p) { strokePathInStrips(p, line, pen, stripWidth); });
                EXPECT_EQ(difference(expected, actual), "")
                    << "pen width " << pen.widthF() << ", join " << pen.joinStyle() << ", strips " << stripWidth;
            }
        }
    }
}

// States in which the strips would not give the rasteriser's pixels; the
// functions must leave those to QPainter.
TEST(StripFill, OtherPainterStatesDrawAsQPainterDoes)
{
    const QPainterPath comb = polygon(combPoints(8), Qt::OddEvenFill);
    const QPainterPath line = openPolyline(combPoints(9));
    const QBrush brush(QColor(255, 70, 70, 90));
    const QPen pen(QBrush(QColor(90, 230, 90, 220)), 1.5);
    // Each entry changes one thing in the painter that painted sets up, so a failure points to a
    // single state.
    const std::pair<const char *, std::function<void(QPainter &)>> states[] = {
        {"no antialiasing", [](QPainter &p) { p.setRenderHint(QPainter::Antialiasing, false); }},
        {"scaled", [](QPainter &p) { p.scale(1.3, 0.9); }},
        {"translated", [](QPainter &p) { p.translate(0.37, 0.0); }},
        {"clipped", [](QPainter &p) { p.setClipRect(QRect(30, 20, 100, 90)); }},
        {"plus", [](QPainter &p) { p.setCompositionMode(QPainter::CompositionMode_Plus); }},
    };
    for (const auto &entry : states) {
        const char *name = entry.first;
        const std::function<void(QPainter &)> &state = entry.second;
        const QImage filled = painted([&](QPainter &p) {
            state(p);
            p.fillPath(comb, brush);
            p.strokePath(line, pen);
        });
        const QImage inStrips = painted([&](QPainter &p) {
            // The state and the order, fill before stroke, must be the same as above: both colours
            // are translucent, so swapping them would change the blend.
            state(p);
            fillPathInStrips(p, comb, brush, 2);
            strokePathInStrips(p, line, pen, 2);
        });
        EXPECT_EQ(difference(filled, inStrips), "") << name;
    }
}

QPainterPath pathForColumns(const QPainterPath &path, int left, int right, int imageWidth)
{
    return pathForColumns(subpathsOf(path), path.fillRule(), left, right, imageWidth);
}

TEST(StripFill, PathForColumnsDetoursAroundEdgesOutsideTheColumns)
{
    // A zigzag from x 0.5 to 100.5 closed along y 95; columns [40, 50) see
    // the edges from x 36.5 to 52.5 and the bottom edge, which crosses them.
    std::vector<QPointF> points;
    // Points i = 9 to 13, from (36.5, 10) to (52.5, 10), bound the four zigzag edges that reach
    // the columns; the edge before them ends at 36.5 and the one after starts at 52.5.
    for (int i = 0; i <= 25; ++i)
        points.emplace_back(i * 4.0 + 0.5, i % 2 ? 10.0 : 90.0);
    points.emplace_back(100.5, 95.0);
    points.emplace_back(0.5, 95.0);
    const QPainterPath part = pathForColumns(polygon(points, Qt::OddEvenFill), 40, 50, 120);

    // A detour keeps the end heights of the edges it replaces, which keeps the fill inside the
    // columns. At y 50 the nine skipped zigzag edges on the left alternate in direction and amount
    // to one crossing, just as the single line from (-1, 95) to (-1, 10) does.
    const std::vector<QPointF> expected = {
        {36.5, 10}, {40.5, 90}, {44.5, 10}, {48.5, 90}, {52.5, 10}, // reaching the columns
        {120, 10},  {120, 95},  {100.5, 95},                          // detour past the right border
        {0.5, 95},                                                    // the bottom edge
        {-1, 95},   {-1, 10},   {36.5, 10},                           // detour left of the image
    };
    std::vector<QPointF> actual;
    for (int i = 0; i < part.elementCount(); ++i)
        actual.emplace_back(part.elementAt(i).x, part.elementAt(i).y);
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(part.fillRule(), Qt::OddEvenFill);
    EXPECT_TRUE(part.elementAt(0).isMoveTo());

    // A subpath wholly left or wholly right of the columns is left out.
    EXPECT_TRUE(pathForColumns(polygon({{1, 1}, {30, 5}, {10, 80}}, Qt::OddEvenFill), 40, 50, 120).isEmpty());
    // The end column is exclusive, so a triangle whose leftmost point is exactly at x 50 does not
    // reach the range.
    EXPECT_TRUE(pathForColumns(polygon({{50, 1}, {90, 5}, {60, 80}}, Qt::OddEvenFill), 40, 50, 120).isEmpty());
    // A point 1/128 pixel left of the border may still round into it.
    EXPECT_FALSE(pathForColumns(polygon({{1, 1}, {40.0 - 1.0 / 128, 5}, {10, 80}}, Qt::OddEvenFill), 40, 50, 120)
                     .isEmpty());
}

} // namespace
