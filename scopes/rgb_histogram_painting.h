#pragma once

#include "scopes/plot_look.h"
#include "stats/pixel_statistics.h"

#include <QColor>
#include <QPainter>

// How the channel curves of the RGB histogram reach the canvas. The tool
// draws them in strips of pixel columns (scopes/strip_fill.h); QPainter's own
// fillPath and strokePath draw the same pixels, slowly on comb-shaped
// histograms, and stay here as the drawing the strips are held against.
enum class CurvePainting
{
    QPainterPaths,
    ColumnStrips,
};

HistogramPlot renderRgbHistogram(const PixelStatistics &stats, CurvePainting painting);

// One channel: a translucent area under the curve, then its outline.
// logPeak is the channel's largest log1p count; 0 draws a flat curve.
void drawChannelCurve(QPainter &painter, const ChannelHistogram &bins, double logPeak, const QRectF &plot,
                      const QColor &areaColour, const QColor &outlineColour, CurvePainting painting);
