/*
 * Turns the three channel histograms of a PixelStatistics into curves and paints them as one
 * PNG-encoded plot. rgbHistogramCurves finds each channel's own peak and hands it to channelCurve,
 * which builds a closed area and an open outline in plot coordinates. renderRgbHistogram gives
 * drawPlot these curves to paint, along with kLayers, whose callbacks draw the grid and the texts.
 * Curves, grid and bin labels share the plot constants below.
 */
#include "scopes/rgb_histogram.h"

#include "scopes/strip_fill.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLeft = plot_look::kWidePlotLeft;
constexpr double kTop = 28.0;
constexpr double kWidth = plot_look::kWidePlotWidth;
constexpr double kHeight = 202.0;

// Holds a reference into the PixelStatistics it was built from, so it must not outlive that
// record.
struct ChannelLook
{
    const ChannelHistogram &bins;
    QColor area;
    QColor outline;
};

// Divides by 255, not 256, so that bin 0 lies on the left edge and bin 255 on the right. pointOf
// maps bins the same way, which keeps the labels under the curve.
double binX(int bin)
{
    return bin / 255.0 * kWidth + kLeft;
}

// log1p maps a count of 0 to 0, so the result is 0 only when every bin is empty.
double largestLogCount(const ChannelHistogram &bins)
{
    double peak = 0.0;
    for (const quint64 count : bins)
        peak = std::max(peak, std::log1p(double(count)));
    return peak;
}

void drawGrid(QPainter &painter)
{
    drawWidePlotGrid(painter, kTop, kHeight);
}

void drawTexts(QPainter &painter)
{
    usePlotFont(painter);
    painter.setPen(plot_look::kTitle);
    painter.drawText(QRectF(44, 6, 120, 18), plot_look::kLeftCentred, QStringLiteral("Y: log1p"));

    const struct
    {
        const char *label;
        QColor colour;
        double left;
    } legend[] = {{"R", QColor(255, 100, 100), 662}, {"G", QColor(100, 240, 100), 692}, {"B", QColor(120, 180, 255), 722}};
    for (const auto &entry : legend) {
        painter.setPen(entry.colour);
        painter.drawText(QRectF(entry.left, 6, 24, 18), plot_look::kCentred, QString::fromLatin1(entry.label));
    }

    painter.setPen(plot_look::kAxisLabel);
    for (const int v : {0, 64, 128, 192, 255})
        painter.drawText(QRectF(binX(v) - 15.0, 234, 30, 16), plot_look::kCentred, QString::number(v));
}

constexpr PlotLayers kLayers{plot_look::kWideCanvasWidth, plot_look::kWideCanvasHeight, drawGrid, drawTexts};

// A channel's curve; logPeak is its largest log1p count, and 0 draws a
// flat curve.
ChannelCurve channelCurve(const ChannelHistogram &bins, double logPeak, const QRectF &plot, const QColor &areaColour,
                          const QColor &outlineColour)
{
    const double left = plot.left();
    const double width = plot.width();
    const double height = plot.height();
    const double baseline = plot.top() + height;
    const auto pointOf = [&](int i) {
        const double x = i / 255.0 * width + left;
        // The test keeps an empty channel from dividing 0 by 0. With a largest count of 999, a bin
        // of 9 gets ln 10 / ln 1000 = 1/3 of the height of 202, so y is 230 - 67.3 = 162.7.
        const double y = logPeak > 0.0 ? baseline - (std::log1p(double(bins[i])) / logPeak) * height : baseline;
        return QPointF(x, y);
    };

    ChannelCurve curve;
    curve.area.moveTo(left, baseline);
    curve.outline.moveTo(pointOf(0));
    for (int i = 0; i < 256; ++i) {
        const QPointF point = pointOf(i);
        curve.area.lineTo(point);
        if (i > 0)
            curve.outline.lineTo(point);
    }
    // Without this point the closing edge would slant from bin 255 to the bottom left corner and
    // cut through the area.
    curve.area.lineTo(left + width, baseline);
    curve.area.closeSubpath();
    curve.areaBrush = QBrush(areaColour, Qt::SolidPattern);
    curve.outlinePen = linePen(outlineColour, 1.5, Qt::SolidLine);
    return curve;
}

} // namespace

const PlotLayers &rgbHistogramLayers()
{
    return kLayers;
}

std::array<ChannelCurve, 3> rgbHistogramCurves(const PixelStatistics &stats)
{
    const ChannelLook channels[] = {
        {stats.histogramR, QColor(255, 70, 70, 45), QColor(255, 90, 90, 220)},
        {stats.histogramG, QColor(70, 220, 70, 45), QColor(90, 230, 90, 220)},
        {stats.histogramB, QColor(70, 140, 255, 45), QColor(100, 170, 255, 220)},
    };
    std::array<ChannelCurve, 3> curves;
    for (std::size_t k = 0; k < curves.size(); ++k)
        curves[k] = channelCurve(channels[k].bins, largestLogCount(channels[k].bins),
                                 QRectF(kLeft, kTop, kWidth, kHeight), channels[k].area, channels[k].outline);
    return curves;
}

HistogramPlot renderRgbHistogram(const PixelStatistics &stats)
{
    const std::array<ChannelCurve, 3> curves = rgbHistogramCurves(stats);
    const QImage canvas = drawPlot(kLayers, [&](QPainter &painter) {
        // Each channel is finished before the next begins, so a later translucent area also tints
        // the earlier outlines.
        for (const ChannelCurve &curve : curves) {
            fillPathInStrips(painter, curve.area, curve.areaBrush);
            strokePathInStrips(painter, curve.outline, curve.outlinePen);
        }
    });
    return HistogramPlot{canvas, encodePng(canvas), kRgbHistogramYScale};
}
