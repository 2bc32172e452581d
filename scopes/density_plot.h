#pragma once

#include "scopes/density_grid.h"
#include "scopes/plot_layers.h"
#include "scopes/plot_look.h"

#include <QColor>
#include <QPainter>
#include <QRectF>

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

// Where the cells of a 256 x 256 density grid lie on a plot: cell (row i,
// column j) spans columns[j] across and rows[i] down.
struct DensityCellPlaces
{
    std::array<std::pair<double, double>, 256> columns;
    std::array<std::pair<double, double>, 256> rows;
};

// Cell (row i, column j) centred at (columnCentre(j), rowCentre(i)), with
// half-extents (halfX, halfY), each slid inside plot by cellSpan.
template <typename ColumnCentre, typename RowCentre>
DensityCellPlaces densityCellPlaces(const QRectF &plot, double halfX, double halfY, ColumnCentre columnCentre,
                                    RowCentre rowCentre)
{
    DensityCellPlaces places;
    for (int k = 0; k < 256; ++k) {
        places.columns[std::size_t(k)] = cellSpan(columnCentre(k), halfX, plot.left(), plot.right());
        places.rows[std::size_t(k)] = cellSpan(rowCentre(k), halfY, plot.top(), plot.bottom());
    }
    return places;
}

// drawCell(rect, alpha) for every cell of a grid of alphas that is drawn
// (alpha above 0), row by row: the order in which their fills blend.
template <typename DrawCell>
void forEachDrawnCell(const std::vector<quint8> &alphas, const DensityCellPlaces &places, DrawCell &&drawCell)
{
    for (int i = 0; i < 256; ++i) {
        const auto [y0, y1] = places.rows[std::size_t(i)];
        for (int j = 0; j < 256; ++j) {
            const int alpha = alphas[std::size_t(i) * 256 + j];
            if (alpha == 0)
                continue;
            const auto [x0, x1] = places.columns[std::size_t(j)];
            drawCell(QRectF(x0, y0, x1 - x0, y1 - y0), alpha);
        }
    }
}

// The look of a scope that shows a density grid: the plot around its cells,
// and the cells' colour and places.
struct DensityScopeLook
{
    PlotLayers layers;
    QColor cellColour;
    DensityCellPlaces cells;
};

// Fills every drawn cell in the cell colour at its alpha, written straight
// into the canvas (rect_fill.h) where that gives QPainter's pixels, and by
// QPainter's fillRect otherwise.
void drawDensityCells(QPainter &painter, const std::vector<quint8> &alphas, const DensityScopeLook &look);

// The canvas of a density scope, its cells drawn at the given alphas (in the
// grid's order, 0 where none is drawn) rather than at those of counts, so
// that any alpha can be put at any cell.
QImage drawDensityScope(const DensityScopeLook &look, const std::vector<quint8> &cellAlphas);

// The scope of a grid of counts, drawn and encoded.
RenderedPlot renderDensityScope(const DensityScopeLook &look, const DensityGrid &grid);
