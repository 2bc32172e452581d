#pragma once

#include "scopes/png_encoding.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QString>

#include <algorithm>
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

// The vectorscope's plot is square, its axes equally long.
constexpr int kSquareCanvasSide = 560;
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
