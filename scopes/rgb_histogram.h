#pragma once

#include "scopes/plot_look.h"
#include "stats/pixel_statistics.h"

#include <QColor>
#include <QPainter>

// The red, green and blue histograms on one 768 x 256 plot, each on a log1p
// scale relative to its own largest bin; blue is drawn last, on top.
HistogramPlot renderRgbHistogram(const PixelStatistics &stats);

// One channel: a translucent area under the curve, then its outline.
// logPeak is the channel's largest log1p count; 0 draws a flat curve.
void drawChannelCurve(QPainter &painter, const ChannelHistogram &bins, double logPeak, double left, double top,
                      double width, double height, const QColor &areaColour, const QColor &outlineColour);
