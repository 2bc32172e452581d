#pragma once

#include "scopes/plot_look.h"

#include <QImage>
#include <QPainter>

#include <utility>

// A scope's canvas and what it draws under its data (grid, frame, axes) and
// over it (targets, texts). Kept apart from the data so that the data can be
// drawn between them by QPainter's own calls as well as by the direct
// routes, on the very same plot.
struct PlotLayers
{
    int width;
    int height;
    void (*drawUnder)(QPainter &painter);
    void (*drawOver)(QPainter &painter);
};

// The canvas begun by beginPlot, with the layers drawn under and over what
// drawData(painter) draws.
template <typename DrawData>
QImage drawPlot(const PlotLayers &layers, DrawData &&drawData)
{
    QImage canvas = plotCanvas(layers.width, layers.height);
    QPainter painter;
    beginPlot(painter, canvas);
    layers.drawUnder(painter);
    std::forward<DrawData>(drawData)(painter);
    layers.drawOver(painter);
    painter.end();
    return canvas;
}
