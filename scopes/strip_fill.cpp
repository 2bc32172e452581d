#include "scopes/strip_fill.h"

#include "scopes/column_paths.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainterPathStroker>
#include <QRect>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// Beyond this the paint engine clips a path before rasterising it, which
// would move the edges the strips rely on.
constexpr double kCoordinateLimit = 32767.0;

// Strips are chosen so that the edges reaching one cross about this many
// rows in all; a path crossing no more than four times that is filled at
// once. Only the time depends on these.
constexpr double kRowsPerStrip = 800.0;
constexpr double kRowsFilledAtOnce = 4.0 * kRowsPerStrip;

bool hasCurves(const QPainterPath &path)
{
    for (int i = 0; i < path.elementCount(); ++i)
        if (path.elementAt(i).isCurveTo())
            return true;
    return false;
}

bool withinRasterLimits(const QPainterPath &path)
{
    const QRectF bounds = path.controlPointRect();
    return std::abs(bounds.left()) < kCoordinateLimit && std::abs(bounds.right()) < kCoordinateLimit &&
           std::abs(bounds.top()) < kCoordinateLimit && std::abs(bounds.bottom()) < kCoordinateLimit;
}

// The painter state under which the rasteriser turns each fill into cells
// from the path's own points and blends every pixel on its own.
bool paintsLikeTheStrips(QPainter &painter)
{
    const QPaintEngine *engine = painter.paintEngine();
    const QPaintDevice *device = painter.device();
    return painter.isActive() && engine && engine->type() == QPaintEngine::Raster && device &&
           device->devType() == QInternal::Image &&
           static_cast<const QImage *>(device)->format() == QImage::Format_ARGB32_Premultiplied &&
           device->devicePixelRatio() == 1.0 && painter.testRenderHint(QPainter::Antialiasing) &&
           painter.combinedTransform().type() == QTransform::TxNone && !painter.hasClipping() &&
           painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

bool fillsLikeTheStrips(QPainter &painter, const QPainterPath &path, const QBrush &brush)
{
    return brush.style() == Qt::SolidPattern && !hasCurves(path) && withinRasterLimits(path) &&
           paintsLikeTheStrips(painter);
}

// The rows the rasteriser walks for the path in one band: each edge's
// height, plus the row it starts in.
double rowsWalked(const std::vector<Subpath> &subpaths)
{
    double rows = 0.0;
    for (const Subpath &points : subpaths)
        for (std::size_t i = 0; i < points.size(); ++i)
            rows += std::abs(points[(i + 1) % points.size()].y() - points[i].y()) + 1.0;
    return rows;
}

// Runs draw on a thread of the global QThreadPool and waits for it, or right
// here when this thread is one of them already or none is free. QPainter
// hands each blend of more than about a hundred spans to that pool, unless
// it paints on one of the pool's threads; with a fill per strip, waking
// threads would cost more than the blending.
void onGlobalPoolThread(const std::function<void()> &draw)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    if (pool->contains(QThread::currentThread())) {
        draw();
        return;
    }
    QSemaphore done;
    if (!pool->tryStart([&] {
            draw();
            done.release();
        })) {
        draw();
        return;
    }
    done.acquire();
}

void fillStrips(QPainter &painter, const QPainterPath &path, const QBrush &brush, int stripWidth)
{
    const int width = painter.device()->width();
    const int height = painter.device()->height();
    const std::vector<Subpath> subpaths = subpathsOf(path);
    if (stripWidth == 0) {
        const double rows = rowsWalked(subpaths);
        if (rows <= kRowsFilledAtOnce) {
            painter.fillPath(path, brush);
            return;
        }
        stripWidth = std::max(1, int(width * kRowsPerStrip / rows));
    }
    onGlobalPoolThread([&] {
        painter.save();
        for (int left = 0; left < width; left += stripWidth) {
            const int right = std::min(left + stripWidth, width);
            const QPainterPath part = pathForColumns(subpaths, path.fillRule(), left, right, width);
            if (part.isEmpty())
                continue;
            painter.setClipRect(QRect(left, 0, right - left, height));
            painter.fillPath(part, brush);
        }
        painter.restore();
    });
}

// One subpath of straight lines that is not a single line: QPainter strokes
// it with its general stroker, then fills the outline.
bool isOpenPolyline(const QPainterPath &path)
{
    if (path.elementCount() < 3 || !path.elementAt(0).isMoveTo())
        return false;
    for (int i = 1; i < path.elementCount(); ++i)
        if (!path.elementAt(i).isLineTo())
            return false;
    return true;
}

// A pen that QPainter strokes by filling the outline its stroker makes.
bool strokesByFilling(const QPen &pen)
{
    return pen.style() == Qt::SolidLine && !pen.isCosmetic() && pen.widthF() > 1.0 &&
           pen.brush().style() == Qt::SolidPattern;
}

} // namespace

void fillPathInStrips(QPainter &painter, const QPainterPath &path, const QBrush &brush, int stripWidth)
{
    if (stripWidth < 0 || !fillsLikeTheStrips(painter, path, brush)) {
        painter.fillPath(path, brush);
        return;
    }
    fillStrips(painter, path, brush, stripWidth);
}

void strokePathInStrips(QPainter &painter, const QPainterPath &path, const QPen &pen, int stripWidth)
{
    if (stripWidth >= 0 && strokesByFilling(pen) && isOpenPolyline(path)) {
        const QPainterPath outline = QPainterPathStroker(pen).createStroke(path);
        if (fillsLikeTheStrips(painter, outline, pen.brush())) {
            fillStrips(painter, outline, pen.brush(), stripWidth);
            return;
        }
    }
    painter.strokePath(path, pen);
}
