/*
 * Draws a density grid's cells between the layers of its plot and encodes the finished canvas.
 * Counts become alphas first, so drawDensityScope can also be given alphas directly.
 */
#include "scopes/density_plot.h"

#include "scopes/png_encoding.h"
#include "scopes/rect_fill.h"

#include <optional>

void drawDensityCells(QPainter &painter, const std::vector<quint8> &alphas, const DensityScopeLook &look)
{
    const std::optional<CanvasPixels> canvas = canvasPixelsOf(painter);
    QColor colour = look.cellColour;
    std::array<std::optional<quint32>, 256> blended;
    // Worked out once per alpha rather than for each of up to 65536 cells. Entry 0 goes unread,
    // since cells of alpha 0 are skipped.
    for (int alpha = 0; alpha < 256; ++alpha) {
        colour.setAlpha(alpha);
        blended[std::size_t(alpha)] = blendedColourOf(colour);
    }
    forEachDrawnCell(alphas, look.cells, [&](const QRectF &cell, int alpha) {
        const std::optional<quint32> &written = blended[std::size_t(alpha)];
        if (canvas && written && fillRectOnCanvas(*canvas, cell, *written))
            return;
        // The fallback runs inside the same loop to keep the blending order where cells overlap.
        // The alpha is set again because the table loop left it at 255.
        colour.setAlpha(alpha);
        painter.fillRect(cell, colour);
    });
}

QImage drawDensityScope(const DensityScopeLook &look, const std::vector<quint8> &cellAlphas)
{
    return drawPlot(look.layers, [&](QPainter &painter) { drawDensityCells(painter, cellAlphas, look); });
}

RenderedPlot renderDensityScope(const DensityScopeLook &look, const DensityGrid &grid)
{
    const QImage canvas = drawDensityScope(look, densityCellAlphas(grid.cells));
    return RenderedPlot{canvas, encodePng(canvas)};
}
