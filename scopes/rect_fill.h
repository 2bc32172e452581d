#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QtGlobal>

#include <optional>

// A density cell covers a handful of pixels, but each QPainter::fillRect
// pays for a state check, a rasteriser set up, a span buffer and the blend
// dispatch; with tens of thousands of cells to a scope, that bookkeeping is
// most of the drawing. These functions write the same pixels straight into
// the canvas.
//
// Why the pixels are the same: with antialiasing on and no transform, the
// raster engine fills a rect as a line from the middle of its left side to
// the middle of its right side, as thick as the rect is tall relative to its
// width, and its rasteriser stands such a line upright about its middle: the
// left and right, top and bottom are worked out again in doubles from the
// centre, the half-length and that ratio. Those four are cut to 16.16 fixed
// point; each row is covered by the share of its height between top and
// bottom, each column by the share of its width between left and right (a
// pixel-aligned left edge makes one run of the whole columns, otherwise the
// left column, cut by the edge, stands alone), and a pixel's coverage is the
// product, cut to 0..255 in two shifts. The colour is QColor's 16-bit one,
// premultiplied and rounded to 8 bits, and each pixel is blended
// source-over: the colour scaled by the coverage, plus the pixel scaled by
// what the scaled colour's alpha leaves, every scaling rounded as the engine
// rounds x * a / 255 (which gives a channel back unchanged at 255, so the
// engine's case of its own for a whole coverage is the same pixel, as is its
// skipping of a coverage of 0). Here each of those steps is the same
// expression in the same order (the build contracts no multiply-add), so
// every double and every integer is the engine's. One rect's pixels are
// distinct, so their order does not matter; the rects are written one after
// another in the caller's order, as QPainter blends one fill before the next.
//
// Where a rect, a colour or the painter's state would be treated otherwise
// (the rasteriser clips a rect reaching left or right of the canvas first,
// the engine copies an opaque colour by another routine), the caller is told
// to leave it to QPainter.

// The pixels of the canvas a painter is active on.
struct CanvasPixels
{
    quint32 *bits = nullptr;
    qsizetype wordsPerLine = 0;
    int width = 0;
    int height = 0;
};

// The canvas of a painter whose fillRect(QRectF, QColor) blends exactly as
// fillRectOnCanvas writes: the raster engine active on a QImage in
// Format_ARGB32_Premultiplied, devicePixelRatio 1, antialiasing on, no
// transform, no clip, full opacity, SourceOver. Nothing otherwise. The
// engine writes into the buffer the image had when the painter began, which
// detached it; Qt copies an image that is being painted on rather than share
// it, so the image's bits() are that buffer and asking for them copies
// nothing. An image that somehow were shared is refused all the same, as its
// bits() would be a copy that the painter never draws into.
std::optional<CanvasPixels> canvasPixelsOf(QPainter &painter);

// The premultiplied ARGB32 colour the raster engine blends for colour, or
// nothing when it fills another way: it draws nothing for a transparent
// colour, copies an opaque one, and premultiplies an extended-range one in
// floats.
std::optional<quint32> blendedColourOf(const QColor &colour);

// Writes into canvas what painter.fillRect(rect, QColor) draws for the colour
// whose blendedColourOf is colour, and returns true; returns false, writing
// nothing, for a rect that is not finite, is empty or inverted, or that the
// rasteriser would clip first: one reaching left or right of the canvas, or
// lying wholly above or below it.
bool fillRectOnCanvas(const CanvasPixels &canvas, const QRectF &rect, quint32 colour);

// Draws what painter.fillRect(rect, colour) draws, written straight into the
// canvas where the functions above allow it, and by fillRect itself
// otherwise.
void fillRectDirectly(QPainter &painter, const QRectF &rect, const QColor &colour);
