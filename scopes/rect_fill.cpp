#include "scopes/rect_fill.h"

#include <QImage>
#include <QPaintEngine>
#include <QPointF>
#include <QRegion>
#include <QRgba64>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

// The raster engine keeps a span's column and row in 16 bits.
constexpr int kCoordinateLimit = 32767;

// The rasteriser's coordinates: 16.16 fixed point in 64 bits, converted
// from doubles by truncation.
using Fixed = qint64;
constexpr Fixed kFixedOne = 65536;

Fixed toFixed(double value)
{
    return Fixed(value * 65536.0);
}

Fixed fixedOf(int value)
{
    return Fixed(value) * kFixedOne;
}

int wholeOf(Fixed value)
{
    return int(value >> 16);
}

Fixed fixedProduct(Fixed a, Fixed b)
{
    return (a * b) >> 16;
}

// The rasteriser's test for two coordinates too close to make an edge.
bool withinA64th(double from, double to)
{
    return int((to - from) * 64.0) == 0;
}

// One rect as the rasteriser covers it: columns leftColumn to rightColumn,
// each with the coverage a whole row would give it (255 in 16.16), the
// first and the last by the share of them inside the edges and those between
// wholly, over rows firstRow to lastRow, each covered by its share between
// top and bottom. A
// lone column has the first coverage; a cover not drawn is a rect the
// rasteriser leaves out as too thin or too short.
struct RectCover
{
    bool drawn = false;
    int leftColumn = 0;
    int rightColumn = 0;
    Fixed firstColumn = 0;
    Fixed lastColumn = 0;
    int firstRow = 0;
    int lastRow = -1;
    Fixed top = 0;
    Fixed bottom = 0;
};

constexpr Fixed kWholeColumn = 255 * kFixedOne;

bool lineInside(const QPointF &from, const QPointF &to, const QRectF &clip)
{
    const auto inside = [&clip](const QPointF &p) {
        return std::isfinite(p.x()) && std::isfinite(p.y()) && p.x() >= clip.left() && p.x() <= clip.right() &&
               p.y() >= clip.top() && p.y() <= clip.bottom();
    };
    return inside(from) && inside(to);
}

// The cover the rasteriser gives rect on a width x height canvas, or nothing
// where it would take another way than the one followed here.
std::optional<RectCover> coverOf(const QRectF &rect, int width, int height)
{
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width()) ||
        !std::isfinite(rect.height()) || !(rect.width() > 0.0) || !(rect.height() > 0.0))
        return std::nullopt;
    RectCover cover;

    // The engine's line: from the middle of the left side to the middle of
    // the right, its thickness relative to its length.
    const QPointF from = (rect.topLeft() + rect.bottomLeft()) * 0.5;
    const QPointF to = (rect.topRight() + rect.bottomRight()) * 0.5;
    const double thickness = rect.height() / rect.width();
    if (from == to || !(thickness > 0.0))
        return cover;

    // The rasteriser clips the line to the canvas widened by half its
    // thickness; a line wholly inside keeps its ends, and so its thickness.
    const QPointF spread = QPointF(std::abs(to.y() - from.y()), std::abs(to.x() - from.x())) * thickness * 0.5;
    const QRectF clip(QPointF(0, 0) - spread, QPointF(width, height) + spread);
    if (!lineInside(from, to, clip) || !withinA64th(from.y(), to.y()))
        return std::nullopt;
    const QPointF along = from - to;
    if (along.x() * along.x() + along.y() * along.y() == 0)
        return cover;

    // A level line is stood upright about its middle, its thickness turned
    // into the width of the upright one.
    const double centreX = (from.x() + to.x()) * 0.5;
    const double halfLength = std::abs(to.x() - from.x()) * 0.5;
    const double halfHeight = thickness * halfLength;
    double top = from.y() - halfHeight;
    double bottom = from.y() + halfHeight;
    const double uprightThickness = 1 / thickness;
    if (top > bottom)
        std::swap(top, bottom);
    const double halfWidth = 0.5 * uprightThickness * (bottom - top);
    const double left = qBound(0.0, centreX - halfWidth, double(width));
    const double right = qBound(0.0, centreX + halfWidth, double(width));
    top = qBound(0.0, top, double(height));
    bottom = qBound(0.0, bottom, double(height));
    if (withinA64th(left, right) || withinA64th(top, bottom))
        return cover;

    cover.drawn = true;
    cover.leftColumn = int(left);
    cover.rightColumn = int(right);
    const Fixed leftShare = fixedOf(cover.leftColumn + 1) - toFixed(left);
    const Fixed rightShare = toFixed(right) - fixedOf(cover.rightColumn);
    // A lone column is covered by the width between the two edges; from a
    // left edge on the border that is the right share alone, as the engine
    // has it.
    cover.firstColumn = (cover.leftColumn == cover.rightColumn ? rightShare + leftShare - kFixedOne : leftShare) * 255;
    cover.lastColumn = rightShare * 255;
    cover.firstRow = int(top);
    cover.lastRow = int(bottom);
    cover.top = toFixed(top);
    cover.bottom = toFixed(bottom);
    return cover;
}

// x * a / 255 in each 8-bit channel, rounded as the engine rounds every
// product p: (p + p / 256 + 128) / 256. Each channel gets 16 bits of a
// 64-bit word, alpha and green in the upper half, red and blue in the lower.
// That rounding gives every channel back unchanged for a = 255, and 0 for
// a = 0.
quint32 scaled(quint32 pixel, quint32 factor)
{
    constexpr quint64 kChannels = 0x00ff00ff00ff00ffULL;
    constexpr quint64 kHalves = 0x0080008000800080ULL;
    quint64 spread = ((quint64(pixel) << 24) | pixel) & kChannels;
    spread *= factor;
    spread = ((spread + ((spread >> 8) & kChannels) + kHalves) >> 8) & kChannels;
    return quint32(spread) | quint32(spread >> 24);
}

// Source-over of a premultiplied colour at a coverage: the colour scaled by
// the coverage over the pixel scaled by what the scaled colour's alpha
// leaves. The engine does not scale the colour at coverage 255 and skips a
// coverage of 0; since scaling by 255 changes nothing, and a colour scaled
// by 0 is 0 over the pixel scaled by 255, both give the same pixel here.
quint32 blended(quint32 pixel, quint32 colour, int coverage)
{
    const quint32 source = scaled(colour, quint32(coverage));
    return source + scaled(pixel, 255 - (source >> 24));
}

int coverageOf(Fixed rowHeight, Fixed column)
{
    return wholeOf(fixedProduct(rowHeight, column));
}

Fixed rowHeightOf(const RectCover &cover, int row)
{
    const Fixed rowTop = fixedOf(row);
    return std::min(rowTop + kFixedOne, cover.bottom) - std::max(rowTop, cover.top);
}

// The few columns of a small rect, four pixels of a row at a time, the
// columns past its right one at coverage 0.
constexpr int kBlockColumns = 4;

void blendBlock(const CanvasPixels &canvas, const RectCover &cover, quint32 colour)
{
    std::array<Fixed, kBlockColumns> columns{};
    const int last = cover.rightColumn - cover.leftColumn;
    columns[0] = cover.firstColumn;
    for (int k = 1; k < kBlockColumns; ++k)
        columns[std::size_t(k)] = k < last ? kWholeColumn : k == last ? cover.lastColumn : 0;
    const int lastRow = std::min(cover.lastRow, canvas.height - 1);
    for (int row = cover.firstRow; row <= lastRow; ++row) {
        const Fixed rowHeight = rowHeightOf(cover, row);
        quint32 *pixels = canvas.bits + canvas.wordsPerLine * row + cover.leftColumn;
        for (int k = 0; k < kBlockColumns; ++k)
            pixels[k] = blended(pixels[k], colour, coverageOf(rowHeight, columns[std::size_t(k)]));
    }
}

void blendRows(const CanvasPixels &canvas, const RectCover &cover, quint32 colour)
{
    const int lastRow = std::min(cover.lastRow, canvas.height - 1);
    for (int row = cover.firstRow; row <= lastRow; ++row) {
        const Fixed rowHeight = rowHeightOf(cover, row);
        quint32 *line = canvas.bits + canvas.wordsPerLine * row;
        line[cover.leftColumn] = blended(line[cover.leftColumn], colour, coverageOf(rowHeight, cover.firstColumn));
        if (cover.rightColumn == cover.leftColumn)
            continue;
        const int whole = coverageOf(rowHeight, kWholeColumn);
        for (int x = cover.leftColumn + 1; x < cover.rightColumn; ++x)
            line[x] = blended(line[x], colour, whole);
        // A right edge on a pixel border leaves its column uncovered, and
        // possibly outside the canvas.
        if (cover.lastColumn != 0)
            line[cover.rightColumn] = blended(line[cover.rightColumn], colour, coverageOf(rowHeight, cover.lastColumn));
    }
}

void blendCover(const CanvasPixels &canvas, const RectCover &cover, quint32 colour)
{
    if (cover.rightColumn - cover.leftColumn < kBlockColumns && cover.leftColumn + kBlockColumns <= canvas.width)
        blendBlock(canvas, cover, colour);
    else
        blendRows(canvas, cover, colour);
}

} // namespace

std::optional<CanvasPixels> canvasPixelsOf(QPainter &painter)
{
    if (!painter.isActive())
        return std::nullopt;
    QPaintEngine *engine = painter.paintEngine();
    QPaintDevice *device = painter.device();
    if (!engine || engine->type() != QPaintEngine::Raster || !device || engine->paintDevice() != device ||
        device->devType() != QInternal::Image)
        return std::nullopt;
    QImage *image = static_cast<QImage *>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied || image->devicePixelRatio() != 1.0 ||
        !image->isDetached() || image->width() > kCoordinateLimit || image->height() > kCoordinateLimit)
        return std::nullopt;
    if (!painter.testRenderHint(QPainter::Antialiasing) ||
        painter.combinedTransform().type() != QTransform::TxNone || painter.hasClipping() ||
        !engine->systemClip().isEmpty() || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return std::nullopt;
    // Held by nobody else, the image gives the buffer the engine writes into
    // without copying it.
    return CanvasPixels{reinterpret_cast<quint32 *>(image->bits()), image->bytesPerLine() / 4, image->width(),
                        image->height()};
}

std::optional<quint32> blendedColourOf(const QColor &colour)
{
    if (!colour.isValid() || colour.spec() == QColor::ExtendedRgb)
        return std::nullopt;
    const QRgba64 straight = colour.rgba64();
    if (straight.isTransparent() || straight.isOpaque())
        return std::nullopt;
    return QColor(qPremultiply(straight)).rgba();
}

bool fillRectOnCanvas(const CanvasPixels &canvas, const QRectF &rect, quint32 colour)
{
    const std::optional<RectCover> cover = coverOf(rect, canvas.width, canvas.height);
    if (!cover)
        return false;
    if (cover->drawn)
        blendCover(canvas, *cover, colour);
    return true;
}

void fillRectDirectly(QPainter &painter, const QRectF &rect, const QColor &colour)
{
    const std::optional<CanvasPixels> canvas = canvasPixelsOf(painter);
    const std::optional<quint32> blended = blendedColourOf(colour);
    if (!canvas || !blended || !fillRectOnCanvas(*canvas, rect, *blended))
        painter.fillRect(rect, colour);
}
