/*
 * Paints the same list of rectangles twice onto equal backdrops, once with QPainter::fillRect and
 * once through the direct fill functions, and expects the two images to match pixel for pixel. The
 * list is drawn up front from a kind of rectangle and a seed, a callback then paints it on a fresh
 * backdrop, and the comparison yields a string that is empty on a match. Painter states, canvases
 * and colours that the direct path turns down are tested the same way, but there the refusal is
 * asserted too, because a fill handed back to QPainter matches in any case. Random input comes
 * from fixed seeds, so a failure repeats.
 */
#include "scopes/rect_fill.h"

#include <QImage>
#include <QPainter>
#include <QRgba64>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Both sides must stay above 20, the longest free side rectCases draws, or ranges such as 0 to
// kWidth - w would turn round and break the distribution's precondition.
constexpr int kWidth = 97;
constexpr int kHeight = 61;

// A premultiplied backdrop of every alpha, each pixel its own, so that a
// wrong coverage or a wrong rounding of the blend shows.
QImage backdrop(unsigned seed)
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(seed);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // No channel may exceed alpha in a premultiplied pixel, hence the modulus of alpha +
            // 1: alpha 0 gives only 0, alpha 100 gives 0 to 100, alpha 255 the full range.
            // setPixel stores the value as it is in this format.
            const int alpha = int(random() % 256);
            image.setPixel(x, y, qRgba(int(random() % (alpha + 1)), int(random() % (alpha + 1)),
                                       int(random() % (alpha + 1)), alpha));
        }
    return image;
}

// Equal seeds give equal backdrops, so two calls differ only by what the callback draws.
// Antialiasing is already on when the callback runs; a case that wants it off has to switch it off
// itself.
QImage painted(unsigned seed, const std::function<void(QPainter &)> &draw)
{
    QImage image = backdrop(seed);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    // The painter must let go of the image before the image is handed out.
    painter.end();
    return image;
}

// "" when equal, else how many pixels differ and where the first is.
std::string difference(const QImage &expected, const QImage &actual)
{
    if (expected.size() != actual.size() || expected.format() != actual.format())
        return "different sizes or formats";
    // The scan goes row by row, and count++ is reached only for a pixel that differs, so "first"
    // is the topmost difference, and the leftmost in its row. The text reads like "3 pixels
    // differ, first at (5, 2)", which EXPECT_EQ against "" prints on failure.
    int count = 0;
    std::string first;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (expected.pixel(x, y) != actual.pixel(x, y) && count++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return count == 0 ? std::string() : std::to_string(count) + " pixels differ, first at " + first;
}

struct Fill
{
    QRectF rect;
    QColor colour;
};

using Random = std::mt19937;

// The upper bound is excluded, unlike in between(), which can return both of its ends. Both need
// low <= high.
double uniform(Random &random, double low, double high)
{
    return std::uniform_real_distribution<double>(low, high)(random);
}

int between(Random &random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

// Colours in every form a caller may hand over: 8-bit with any alpha,
// 8-bit in HSV, and 16-bit, whose alpha may round to 255 in 8 bits while
// still being translucent.
QColor randomColour(Random &random)
{
    // No branch yields alpha 0 or full alpha, since blendedColourOf refuses those and the main
    // test asserts that each of these colours is accepted. In the 16-bit branch, alpha 65534
    // becomes 255 in 8 bits and alpha 1 becomes 0, yet both still count as translucent.
    switch (between(random, 0, 3)) {
    case 0:
        return QColor(between(random, 0, 255), between(random, 0, 255), between(random, 0, 255),
                      between(random, 1, 254));
    case 1:
        return QColor::fromHsv(between(random, 0, 359), between(random, 0, 255), between(random, 0, 255),
                               between(random, 1, 254));
    case 2:
        return QColor::fromRgba64(quint16(between(random, 0, 65535)), quint16(between(random, 0, 65535)),
                                  quint16(between(random, 0, 65535)), quint16(between(random, 1, 65534)));
    default:
        return QColor(between(random, 0, 255), between(random, 0, 255), between(random, 0, 255),
                      between(random, 41, 240));
    }
}

// A coordinate on a pixel border, half-way, or within a rounding step of
// 1/64 of either, where the rasteriser's truncations decide.
double nearBorder(Random &random, int low, int high)
{
    // The result can fall just below low, for example 0 - 1/64, so callers that need a value
    // inside the canvas clamp it.
    const double offsets[] = {0.0, 0.5, 1.0 / 64, -1.0 / 64, 1.0 / 65536, -1.0 / 65536, 1e-9, -1e-9};
    return between(random, low, high) + offsets[between(random, 0, 7)];
}

struct RectCase
{
    const char *name;
    // The flag is also the expected outcome of fillRectOnCanvas for each rectangle of the kind. It
    // is true as well for rectangles that overhang the top or bottom: only passing the left or
    // right side, or having no positive width, makes a kind false.
    bool inside; // wholly within the canvas, so written directly
    std::function<QRectF(Random &)> rect;
};

// Other tests pick kinds by position, [0] for the small fractional ones and [3] for the cell-like
// ones, so a new kind belongs after those.
std::vector<RectCase> rectCases()
{
    return {
        {"fractional, up to 3 px", true,
         [](Random &r) {
             const double w = uniform(r, 0.001, 3.0), h = uniform(r, 0.001, 3.0);
             // Subtracting the size from the range keeps the far edge on the canvas: with w = 3
             // the left edge stays below 94 and the right one below 97.
             return QRectF(uniform(r, 0.0, kWidth - w), uniform(r, 0.0, kHeight - h), w, h);
         }},
        {"fractional, large", true,
         [](Random &r) {
             const double w = uniform(r, 1.0, kWidth), h = uniform(r, 1.0, kHeight);
             return QRectF(uniform(r, 0.0, kWidth - w), uniform(r, 0.0, kHeight - h), w, h);
         }},
        {"within one pixel", true,
         [](Random &r) {
             const double x = between(r, 0, kWidth - 1), y = between(r, 0, kHeight - 1);
             // The size is limited to what is left of the pixel: from x = 10 and left = 0.25 the
             // width stays below 0.75, so the right edge does not pass 11. The lower limit of 1e-6
             // keeps the area above zero.
             const double left = uniform(r, 0.0, 1.0), top = uniform(r, 0.0, 1.0);
             return QRectF(x + left, y + top, uniform(r, 1e-6, 1.0 - left), uniform(r, 1e-6, 1.0 - top));
         }},
        {"cell-like, 2.78 x 1 and 1.88 x 1.88", true,
         [](Random &r) {
             const double w = between(r, 0, 1) ? 708.0 / 255.0 : 480.0 / 255.0;
             // Three sizes come out: about 1.88 x 1.88, 2.78 x 1 and 2.78 x 0.8.
             const double h = w < 2.0 ? w : between(r, 0, 1) ? 1.0 : 0.8;
             return QRectF(uniform(r, 0.0, kWidth - w), uniform(r, 0.0, kHeight - h), w, h);
         }},
        {"pixel-aligned", true,
         [](Random &r) {
             const int x = between(r, 0, kWidth - 1), y = between(r, 0, kHeight - 1);
             return QRectF(x, y, between(r, 1, kWidth - x), between(r, 1, kHeight - y));
         }},
        {"edges on and near pixel borders", true,
         [](Random &r) {
             // An offset below zero at border 0 is clamped to the canvas. Starting at kWidth - 4
             // at most leaves room for the widest case: 93 + 0.5 as the left edge and 3 + 0.5 as
             // the width end exactly at 97.
             const double x0 = std::max(0.0, nearBorder(r, 0, kWidth - 4));
             const double y0 = std::max(0.0, nearBorder(r, 0, kHeight - 4));
             // nearBorder may return 0 or slightly less here, so the floor of 1/128 keeps the
             // rectangle from being empty or inverted.
             const double x1 = std::min(double(kWidth), x0 + std::max(1.0 / 128, nearBorder(r, 0, 3)));
             const double y1 = std::min(double(kHeight), y0 + std::max(1.0 / 128, nearBorder(r, 0, 3)));
             return QRectF(x0, y0, x1 - x0, y1 - y0);
         }},
        {"slivers about 1/64 wide or high", true,
         [](Random &r) {
             // The thin side lies between about 0.0136 and 0.0176, on either side of 1/64 =
             // 0.015625.
             const double thin = 1.0 / 64 + uniform(r, -0.002, 0.002);
             const double w = between(r, 0, 1) ? thin : uniform(r, 0.5, 5.0);
             // The exact comparison holds because w is either a copy of thin or at least 0.5; just
             // one side is thin.
             const double h = w == thin ? uniform(r, 0.5, 5.0) : thin;
             return QRectF(uniform(r, 0.0, kWidth - w), uniform(r, 0.0, kHeight - h), w, h);
         }},
        {"touching the canvas's sides", true,
         [](Random &r) {
             const double w = uniform(r, 0.3, 6.0), h = uniform(r, 0.3, 6.0);
             // Both coordinates are pinned to a side, so each rectangle sits in one of the four
             // corners.
             const double x = between(r, 0, 1) ? 0.0 : kWidth - w;
             const double y = between(r, 0, 1) ? 0.0 : kHeight - h;
             return QRectF(x, y, w, h);
         }},
        {"reaching above or below the canvas", true,
         [](Random &r) {
             const double w = uniform(r, 0.5, 20.0), h = uniform(r, 0.5, 20.0);
             // At least 0.01 of a row stays on the canvas: with h = 20 the top starts no higher
             // than -19.99, or no lower than 60.99. Horizontally the rectangle is inside, and that
             // is enough for it to be written directly.
             const double y = between(r, 0, 1) ? uniform(r, 0.01 - h, 0.0) : uniform(r, kHeight - h, kHeight - 0.01);
             return QRectF(uniform(r, 0.0, kWidth - w), y, w, h);
         }},
        {"reaching left or right of the canvas", false,
         [](Random &r) {
             const double w = uniform(r, 1.0, 20.0), h = uniform(r, 1.0, 20.0);
             // Each rectangle passes a side by 0.01 or more, and some lie wholly outside, such as
             // one starting at x = 99. All are expected to be refused.
             const double x = between(r, 0, 1) ? uniform(r, -w, -0.01) : uniform(r, kWidth - w + 0.01, kWidth + 3.0);
             return QRectF(x, uniform(r, -3.0, kHeight), w, h);
         }},
        {"empty or inverted", false,
         [](Random &r) {
             // Zero or negative width is refused, so both passes end in QPainter::fillRect and
             // must agree whatever it makes of such a rectangle.
             const double x = uniform(r, 2.0, kWidth - 10.0), y = uniform(r, 2.0, kHeight - 10.0);
             return between(r, 0, 1) ? QRectF(x, y, 0.0, uniform(r, 0.0, 5.0))
                                     : QRectF(x, y, -uniform(r, 0.1, 5.0), uniform(r, 0.1, 5.0));
         }},
    };
}

// The list is complete before painting starts, so the reference pass and the direct pass use the
// same rectangles and colours, in the same order.
std::vector<Fill> fillsOf(const RectCase &test, unsigned seed, int count)
{
    Random random(seed);
    std::vector<Fill> fills;
    for (int k = 0; k < count; ++k) {
        const QRectF rect = test.rect(random);
        fills.push_back({rect, randomColour(random)});
    }
    return fills;
}

// Many overlapping fills of each kind, over backdrops of every alpha: the
// canvas written directly must be QPainter's to the pixel.
TEST(RectFill, WritesThePixelsOfFillRect)
{
    for (const RectCase &test : rectCases()) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            const std::vector<Fill> fills = fillsOf(test, seed * 101, 300);
            const QImage expected = painted(seed, [&](QPainter &p) {
                for (const Fill &fill : fills)
                    p.fillRect(fill.rect, fill.colour);
            });
            int written = 0;
            const QImage actual = painted(seed, [&](QPainter &p) {
                // Looked up once for all 300 fills; the callback leaves the painter's state alone,
                // so the answer holds throughout. A failing ASSERT leaves only this callback, and
                // the checks after it still run.
                const std::optional<CanvasPixels> canvas = canvasPixelsOf(p);
                ASSERT_TRUE(canvas) << test.name;
                for (const Fill &fill : fills) {
                    const std::optional<quint32> colour = blendedColourOf(fill.colour);
                    ASSERT_TRUE(colour) << test.name << ", " << fill.colour.name(QColor::HexArgb).toStdString();
                    if (fillRectOnCanvas(*canvas, fill.rect, *colour))
                        ++written;
                    else
                        p.fillRect(fill.rect, fill.colour);
                }
            });
            // Refused fills go to QPainter and match anyway, so equal pixels alone would not show
            // that the direct path ran. The count does: 300 for the kinds marked inside, 0 for the
            // others.
            EXPECT_EQ(written, test.inside ? int(fills.size()) : 0) << test.name << ", seed " << seed;
            EXPECT_EQ(difference(expected, actual), "") << test.name << ", seed " << seed;
        }
    }
}

// The premultiplied colour is QColor's 16-bit one premultiplied and then
// rounded to 8 bits, not the 8-bit colour premultiplied: a lone fill of a
// whole pixel shows it undisturbed over transparent black.
TEST(RectFill, BlendsTheColourQPainterPremultiplies)
{
    const QColor colours[] = {
        QColor(200, 230, 255, 41), QColor(200, 230, 255, 240), QColor(255, 255, 255, 128),
        QColor::fromRgba64(65535, 1, 32768, 65534), QColor::fromRgba64(12345, 54321, 999, 257),
        QColor::fromHsl(200, 100, 180, 77),
    };
    for (const QColor &colour : colours) {
        QImage expected(4, 4, QImage::Format_ARGB32_Premultiplied);
        // Over transparent black a source-over blend leaves the premultiplied source itself, and
        // the rectangle covers pixels 1 and 2 of both axes entirely, so pixel (1, 1) holds the
        // colour unweighted by coverage.
        expected.fill(0);
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRectF(1, 1, 2, 2), colour);
        painter.end();
        const std::optional<quint32> blended = blendedColourOf(colour);
        ASSERT_TRUE(blended) << colour.name(QColor::HexArgb).toStdString();
        EXPECT_EQ(*blended, expected.pixel(1, 1)) << colour.name(QColor::HexArgb).toStdString();
    }
}

// States in which the engine would blend otherwise, or whose pixels could
// not be reached safely: canvasPixelsOf refuses them, and fillRectDirectly
// leaves them to QPainter.
TEST(RectFill, OtherPainterStatesAreLeftToQPainter)
{
    const std::pair<const char *, std::function<void(QPainter &)>> states[] = {
        {"no antialiasing", [](QPainter &p) { p.setRenderHint(QPainter::Antialiasing, false); }},
        {"translated", [](QPainter &p) { p.translate(0.37, 0.0); }},
        {"scaled", [](QPainter &p) { p.scale(1.3, 0.9); }},
        {"clipped", [](QPainter &p) { p.setClipRect(QRect(10, 5, 50, 40)); }},
        {"half opacity", [](QPainter &p) { p.setOpacity(0.5); }},
        {"plus", [](QPainter &p) { p.setCompositionMode(QPainter::CompositionMode_Plus); }},
        {"source", [](QPainter &p) { p.setCompositionMode(QPainter::CompositionMode_Source); }},
    };
    // These rectangles are written directly under the default state, so a refusal here comes from
    // the changed state.
    const RectCase test = rectCases()[0];
    const std::vector<Fill> fills = fillsOf(test, 5, 200);
    for (const auto &stateCase : states) {
        const auto &name = stateCase.first;
        const auto &state = stateCase.second;
        const QImage expected = painted(9, [&](QPainter &p) {
            state(p);
            for (const Fill &fill : fills)
                p.fillRect(fill.rect, fill.colour);
        });
        bool refused = false;
        const QImage actual = painted(9, [&](QPainter &p) {
            state(p);
            // Asked after the state is set and before any fill, so the answer concerns the very
            // state the fills are painted in.
            refused = !canvasPixelsOf(p);
            for (const Fill &fill : fills)
                fillRectDirectly(p, fill.rect, fill.colour);
        });
        EXPECT_TRUE(refused) << name;
        EXPECT_EQ(difference(expected, actual), "") << name;
    }
}

// Canvases the engine blends otherwise: other formats, and a high-density
// image, which the painter scales.
TEST(RectFill, OtherCanvasesAreLeftToQPainter)
{
    const std::vector<Fill> fills = fillsOf(rectCases()[0], 6, 200);
    struct CanvasCase
    {
        const char *name;
        QImage::Format format;
        double devicePixelRatio;
    };
    const CanvasCase cases[] = {
        {"ARGB32", QImage::Format_ARGB32, 1.0},
        {"RGB32", QImage::Format_RGB32, 1.0},
        {"RGBA8888 premultiplied", QImage::Format_RGBA8888_Premultiplied, 1.0},
        {"device pixel ratio 2", QImage::Format_ARGB32_Premultiplied, 2.0},
    };
    for (const CanvasCase &test : cases) {
        const auto draw = [&](bool directly, bool &refused) {
            QImage image = backdrop(3).convertToFormat(test.format);
            // Set before the painter begins, which takes its scale from the image. At ratio 2 the
            // 97 x 61 pixels span only 48.5 x 30.5 units, and fills beyond that fall off the image
            // in both passes.
            image.setDevicePixelRatio(test.devicePixelRatio);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            refused = !canvasPixelsOf(painter);
            for (const Fill &fill : fills) {
                if (directly)
                    fillRectDirectly(painter, fill.rect, fill.colour);
                else
                    painter.fillRect(fill.rect, fill.colour);
            }
            painter.end();
            return image;
        };
        // The painter is queried in both passes to keep them alike, but only the answer of the
        // direct pass is checked.
        bool unused = false, refused = false;
        const QImage expected = draw(false, unused);
        const QImage actual = draw(true, refused);
        EXPECT_TRUE(refused) << test.name;
        EXPECT_EQ(difference(expected, actual), "") << test.name;
    }
}

// The writes go into the buffer the painter draws into and no other: an
// image shared before the painter begins is detached by it, and one copied
// while it paints is copied deeply, so neither copy sees the writes, and the
// canvas ends as QPainter's does.
TEST(RectFill, CopiesOfTheCanvasKeepTheirOwnPixels)
{
    const std::vector<Fill> fills = fillsOf(rectCases()[3], 10, 200);
    const QImage untouched = backdrop(12);
    for (const bool copiedWhilePainting : {false, true}) {
        const char *name = copiedWhilePainting ? "copied while painting" : "shared before painting";
        const auto draw = [&](bool directly, QImage &copy) {
            QImage image = untouched;
            if (!copiedWhilePainting)
                copy = image;
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            for (std::size_t k = 0; k < fills.size(); ++k) {
                // With 200 fills the copy is taken before number 100, so it holds numbers 0 to 99
                // and none of the later ones.
                if (copiedWhilePainting && k == fills.size() / 2)
                    copy = image;
                if (directly) {
                    // Asserted before each fill, so the canvas has to stay reachable after the
                    // copy is taken as well.
                    EXPECT_TRUE(canvasPixelsOf(painter)) << name;
                    fillRectDirectly(painter, fills[k].rect, fills[k].colour);
                } else {
                    painter.fillRect(fills[k].rect, fills[k].colour);
                }
            }
            painter.end();
            return image;
        };
        QImage expectedCopy, actualCopy;
        const QImage expected = draw(false, expectedCopy);
        const QImage actual = draw(true, actualCopy);
        EXPECT_EQ(difference(expected, actual), "") << name;
        EXPECT_EQ(difference(expectedCopy, actualCopy), "") << name << ", the copy";
        if (!copiedWhilePainting)
            EXPECT_EQ(difference(untouched, actualCopy), "") << name << ", the copy";
        else
            EXPECT_NE(difference(untouched, actualCopy), "") << name << ": the copy holds the first half";
    }
}

// Colours the engine blends another way are refused and left to QPainter.
TEST(RectFill, OtherColoursAreLeftToQPainter)
{
    const std::pair<const char *, QColor> colours[] = {
        {"opaque", QColor(200, 230, 255)},
        {"16-bit opaque", QColor::fromRgba64(100, 200, 300, 65535)},
        {"transparent", QColor(200, 230, 255, 0)},
        {"extended range", QColor::fromRgbF(0.8f, 0.9f, 1.0f, 0.5f).toExtendedRgb()},
        {"invalid", QColor()},
    };
    // The cell-like kind lies inside the canvas and would be written directly in a suitable
    // colour, so only the colour can cause the refusal.
    const std::vector<Fill> fills = fillsOf(rectCases()[3], 7, 200);
    for (const auto &colourCase : colours) {
        const auto &name = colourCase.first;
        const QColor &colour = colourCase.second;
        EXPECT_FALSE(blendedColourOf(colour)) << name;
        const QImage expected = painted(4, [&](QPainter &p) {
            for (const Fill &fill : fills)
                p.fillRect(fill.rect, colour);
        });
        const QImage actual = painted(4, [&](QPainter &p) {
            for (const Fill &fill : fills)
                fillRectDirectly(p, fill.rect, colour);
        });
        EXPECT_EQ(difference(expected, actual), "") << name;
    }
}

// Writes between QPainter's own drawing land in order: lines and shapes
// before and after them blend over what the writes left, as over fills.
TEST(RectFill, WritesBetweenPainterCallsKeepTheirOrder)
{
    const std::vector<Fill> fills = fillsOf(rectCases()[3], 8, 120);
    const auto draw = [&](bool directly) {
        return painted(2, [&](QPainter &p) {
            for (std::size_t k = 0; k < fills.size(); ++k) {
                // Every tenth fill is preceded by a line and an ellipse outline, drawn over the
                // earlier fills and then partly covered by later ones; a write landing too early
                // or too late would change the blend where they overlap. Only the pen changes, so
                // transform, clip and opacity stay as they were.
                if (k % 10 == 0) {
                    p.setPen(QPen(QColor(90, 230, 90, 200), 1.5));
                    p.drawLine(QLineF(fills[k].rect.topLeft(), QPointF(kWidth - 3.3, kHeight - 2.7)));
                    p.drawEllipse(fills[k].rect.center(), 4.0, 3.0);
                }
                if (directly)
                    fillRectDirectly(p, fills[k].rect, fills[k].colour);
                else
                    p.fillRect(fills[k].rect, fills[k].colour);
            }
            // The text comes last, so its antialiased edges blend with whatever the final fills
            // left beneath them.
            p.setPen(QColor(160, 160, 170));
            p.drawText(QRectF(0, 0, kWidth, kHeight), Qt::AlignCenter, QStringLiteral("255"));
        });
    };
    EXPECT_EQ(difference(draw(false), draw(true)), "");
}

} // namespace
