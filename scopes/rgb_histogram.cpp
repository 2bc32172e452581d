#include "scopes/rgb_histogram.h"
#include "scopes/scope_painting.h"
#include "scopes/strip_fill.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLeft = plot_look::kWidePlotLeft;
constexpr double kTop = 28.0;
constexpr double kWidth = plot_look::kWidePlotWidth;
constexpr double kHeight = 202.0;

struct ChannelLook
{
    const ChannelHistogram &bins;
    QColor area;
    QColor outline;
};

double binX(int bin)
{
    return bin / 255.0 * kWidth + kLeft;
}

double largestLogCount(const ChannelHistogram &bins)
{
    double peak = 0.0;
    for (const quint64 count : bins)
        peak = std::max(peak, std::log1p(double(count)));
    return peak;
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

// One channel: a translucent area under the curve, then its outline.
// logPeak is the channel's largest log1p count; 0 draws a flat curve.
void drawChannelCurve(QPainter &painter, const ChannelHistogram &bins, double logPeak, const QRectF &plot,
                      const QColor &areaColour, const QColor &outlineColour, ScopePainting painting)
{
    const double left = plot.left();
    const double width = plot.width();
    const double height = plot.height();
    const double baseline = plot.top() + height;
    const auto pointOf = [&](int i) {
        const double x = i / 255.0 * width + left;
        const double y = logPeak > 0.0 ? baseline - (std::log1p(double(bins[i])) / logPeak) * height : baseline;
        return QPointF(x, y);
    };

    QPainterPath area;
    area.moveTo(left, baseline);
    QPainterPath outline;
    outline.moveTo(pointOf(0));
    for (int i = 0; i < 256; ++i) {
        const QPointF point = pointOf(i);
        area.lineTo(point);
        if (i > 0)
            outline.lineTo(point);
    }
    area.lineTo(left + width, baseline);
    area.closeSubpath();

    const QBrush areaBrush(areaColour, Qt::SolidPattern);
    const QPen outlinePen = linePen(outlineColour, 1.5, Qt::SolidLine);
    if (painting == ScopePainting::DirectRoutes) {
        fillPathInStrips(painter, area, areaBrush);
        strokePathInStrips(painter, outline, outlinePen);
    } else {
        painter.fillPath(area, areaBrush);
        painter.strokePath(outline, outlinePen);
    }
}

} // namespace

HistogramPlot renderRgbHistogram(const PixelStatistics &stats)
{
    return renderRgbHistogram(stats, ScopePainting::DirectRoutes);
}

HistogramPlot renderRgbHistogram(const PixelStatistics &stats, ScopePainting painting)
{
    QImage canvas = plotCanvas(plot_look::kWideCanvasWidth, plot_look::kWideCanvasHeight);
    canvas.fill(plot_look::kBackground);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    drawWidePlotGrid(painter, kTop, kHeight);
    const ChannelLook channels[] = {
        {stats.histogramR, QColor(255, 70, 70, 45), QColor(255, 90, 90, 220)},
        {stats.histogramG, QColor(70, 220, 70, 45), QColor(90, 230, 90, 220)},
        {stats.histogramB, QColor(70, 140, 255, 45), QColor(100, 170, 255, 220)},
    };
    for (const ChannelLook &channel : channels)
        drawChannelCurve(painter, channel.bins, largestLogCount(channel.bins), QRectF(kLeft, kTop, kWidth, kHeight),
                         channel.area, channel.outline, painting);
    drawTexts(painter);
    painter.end();

    return HistogramPlot{canvas, encodePng(canvas), QStringLiteral("log1p")};
}
