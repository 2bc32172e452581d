#pragma once

#include "scopes/png_encoding.h"
#include "scopes/rect_fill.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QString>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

// A finished scope image and its PNG file.
struct RenderedPlot
{
    QImage image;
    QByteArray png;
};

struct HistogramPlot
{
    QImage image;
    QByteArray png;
    QString yScale;
};

// The look that every scope image shares.
namespace plot_look {
const QColor kBackground(30, 30, 32);
const QColor kGrid(55, 55, 60);
const QColor kFrame(70, 70, 78);
const QColor kTitle(160, 160, 170);
const QColor kAxisLabel(140, 140, 150);
constexpr int kFontPointSize = 8;
constexpr int kLeftCentred = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int kRightCentred = Qt::AlignRight | Qt::AlignVCenter;
constexpr int kCentred = Qt::AlignHCenter | Qt::AlignVCenter;

// The histogram and the waveform are drawn on one wide canvas, their plots
// spanning the same columns, so that the two line up when shown stacked.
constexpr int kWideCanvasWidth = 768;
constexpr int kWideCanvasHeight = 256;
constexpr double kWidePlotLeft = 44.0;
constexpr double kWidePlotWidth = 708.0;
} // namespace plot_look

// A line pen on a solid brush; cap and join stay at QPen's defaults.
QPen linePen(const QColor &colour, double width, Qt::PenStyle style);
QPen gridPen();
QPen framePen();

// The grid and frame of a plot on the wide canvas, from top down height:
// dashed guides at each quarter of the height and at the columns of code
// values 64, 128 and 192.
void drawWidePlotGrid(QPainter &painter, double top, double height);

// A canvas in Format_ARGB32_Premultiplied, filled with the opaque background.
QImage plotCanvas(int width, int height);

// Fills the whole canvas with the background and switches antialiasing on
// for shapes and text.
void beginPlot(QPainter &painter, QImage &canvas);

// The painter's font at the shared 8-point size.
void usePlotFont(QPainter &painter);

// Draws a little text in the plot font and throws it away, so that the
// font set-up every first text pays is done, on any thread, before a plot
// needs it.
void preparePlotText();

// log1p of the largest count, or 1.0 when every count is 0.
double logDensityPeak(const std::vector<quint64> &counts);

// The alpha of a density cell, or nothing when the cell is not drawn.
std::optional<int> densityAlpha(quint64 count, double peak);

// densityAlpha of every count of one grid against its logDensityPeak: the
// level only grows with the count, so the counts at which each level starts
// give every cell's alpha without a logarithm per cell. The same alphas as
// densityAlpha.
class DensityAlphas
{
public:
    explicit DensityAlphas(const std::vector<quint64> &counts);

    double peak() const { return peakLog; }
    // 0 when the cell is not drawn.
    int alphaOf(quint64 count) const
    {
        return count < kTabled ? tabled[count] : alphaOfLarge(count);
    }

private:
    static constexpr quint64 kTabled = 4096;
    int alphaOfLarge(quint64 count) const;

    double peakLog;
    // firstCount[k]: the smallest count drawn at alpha kFirstAlpha + k.
    std::vector<quint64> firstCount;
    std::vector<quint8> tabled;
};

// The extent (start, end) of one density cell along one axis: it slides
// inside [low, high] keeping its length, and is at least one pixel long.
std::pair<double, double> cellSpan(double centre, double half, double low, double high);

// Every cell's DensityAlphas::alphaOf, in the grid's order; 0 where the cell
// is not drawn.
std::vector<quint8> densityCellAlphas(const std::vector<quint64> &counts);

// How a scope reaches its canvas. The tool takes the direct routes: the
// histogram's curves filled in strips of pixel columns (strip_fill.h), the
// density cells written straight into the canvas's pixels (rect_fill.h).
// QPainter's own fillPath, strokePath and fillRect draw the same pixels,
// more slowly, and stay as the drawing the direct routes are held against
// (scope_painting.h).
enum class ScopePainting
{
    QPainterOnly,
    DirectRoutes,
};

// Fills every drawn cell of a grid of alphas, row by row. Cell (row i,
// column j) is centred at (columnCentre(j), rowCentre(i)) and spans
// half-extents (halfX, halfY) inside plot; each column's and each row's
// extent is worked out once.
template <typename ColumnCentre, typename RowCentre>
void drawDensityCells(QPainter &painter, const std::vector<quint8> &alphas, const QColor &cellColour,
                      const QRectF &plot, double halfX, double halfY, ColumnCentre columnCentre, RowCentre rowCentre,
                      ScopePainting painting)
{
    std::array<std::pair<double, double>, 256> columns;
    std::array<std::pair<double, double>, 256> rows;
    for (int k = 0; k < 256; ++k) {
        columns[std::size_t(k)] = cellSpan(columnCentre(k), halfX, plot.left(), plot.right());
        rows[std::size_t(k)] = cellSpan(rowCentre(k), halfY, plot.top(), plot.bottom());
    }
    const std::optional<CanvasPixels> canvas =
        painting == ScopePainting::DirectRoutes ? canvasPixelsOf(painter) : std::nullopt;
    QColor colour = cellColour;
    std::array<std::optional<quint32>, 256> blended;
    for (int alpha = 0; alpha < 256; ++alpha) {
        colour.setAlpha(alpha);
        blended[std::size_t(alpha)] = blendedColourOf(colour);
    }
    for (int i = 0; i < 256; ++i) {
        const auto [y0, y1] = rows[std::size_t(i)];
        for (int j = 0; j < 256; ++j) {
            const int alpha = alphas[std::size_t(i) * 256 + j];
            if (alpha == 0)
                continue;
            const auto [x0, x1] = columns[std::size_t(j)];
            const QRectF cell(x0, y0, x1 - x0, y1 - y0);
            const std::optional<quint32> &written = blended[std::size_t(alpha)];
            if (canvas && written && fillRectOnCanvas(*canvas, cell, *written))
                continue;
            colour.setAlpha(alpha);
            painter.fillRect(cell, colour);
        }
    }
}
