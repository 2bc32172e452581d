#pragma once

// The scopes drawn by QPainter's own fillPath, strokePath and fillRect, on
// the renderers' own plots, curves and cell places: the drawing that the
// direct routes (strip_fill.h, rect_fill.h) must give pixel for pixel, and
// the slower one they are timed against.

#include "scopes/cbcr_vectorscope.h"
#include "scopes/density_plot.h"
#include "scopes/luma_waveform.h"
#include "scopes/plot_layers.h"
#include "scopes/png_encoding.h"
#include "scopes/rgb_histogram.h"
#include "stats/pixel_statistics.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <vector>

inline HistogramPlot renderRgbHistogramWithQPainter(const PixelStatistics &stats)
{
    const auto curves = rgbHistogramCurves(stats);
    const QImage canvas = drawPlot(rgbHistogramLayers(), [&](QPainter &painter) {
        for (const ChannelCurve &curve : curves) {
            painter.fillPath(curve.area, curve.areaBrush);
            painter.strokePath(curve.outline, curve.outlinePen);
        }
    });
    return HistogramPlot{canvas, encodePng(canvas), kRgbHistogramYScale};
}

// drawDensityScope with a fillRect for every cell.
inline QImage drawDensityScopeWithQPainter(const DensityScopeLook &look, const std::vector<quint8> &cellAlphas)
{
    return drawPlot(look.layers, [&](QPainter &painter) {
        QColor colour = look.cellColour;
        forEachDrawnCell(cellAlphas, look.cells, [&](const QRectF &cell, int alpha) {
            colour.setAlpha(alpha);
            painter.fillRect(cell, colour);
        });
    });
}

inline RenderedPlot renderDensityScopeWithQPainter(const DensityScopeLook &look, const DensityGrid &grid)
{
    const QImage canvas = drawDensityScopeWithQPainter(look, densityCellAlphas(grid.cells));
    return RenderedPlot{canvas, encodePng(canvas)};
}
