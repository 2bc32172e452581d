#pragma once

#include "scopes/plot_layers.h"
#include "scopes/plot_look.h"
#include "stats/pixel_statistics.h"

#include <QBrush>
#include <QPainterPath>
#include <QPen>
#include <QString>

#include <array>

// The red, green and blue histograms on one 768 x 256 plot, each on a log1p
// scale relative to its own largest bin; blue is drawn last, on top.
HistogramPlot renderRgbHistogram(const PixelStatistics &stats);

// The scale of the curves' height, as the document names it.
inline const QString kRgbHistogramYScale = QStringLiteral("log1p");

// One channel's curve: a translucent area under it, filled first, then its
// outline stroked.
struct ChannelCurve
{
    QPainterPath area;
    QBrush areaBrush;
    QPainterPath outline;
    QPen outlinePen;
};

// The plot the renderer draws the curves on, and the curves of red, green
// and blue in the order they are drawn.
const PlotLayers &rgbHistogramLayers();
std::array<ChannelCurve, 3> rgbHistogramCurves(const PixelStatistics &stats);
