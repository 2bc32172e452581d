#include "scopes/plot_look.h"

#include <QBuffer>
#include <QBrush>

#include <algorithm>
#include <cmath>

QPen linePen(const QColor &colour, double width, Qt::PenStyle style)
{
    return QPen(QBrush(colour, Qt::SolidPattern), width, style);
}

QPen gridPen()
{
    return linePen(plot_look::kGrid, 1.0, Qt::DashLine);
}

QPen framePen()
{
    return linePen(plot_look::kFrame, 1.0, Qt::SolidLine);
}

void drawWidePlotGrid(QPainter &painter, double top, double height)
{
    constexpr double left = plot_look::kWidePlotLeft;
    constexpr double width = plot_look::kWidePlotWidth;
    painter.setPen(gridPen());
    for (int k = 1; k <= 3; ++k) {
        const double y = top + height / 4.0 * k;
        painter.drawLine(QLineF(left, y, left + width, y));
    }
    for (const int v : {64, 128, 192}) {
        const double x = v / 255.0 * width + left;
        painter.drawLine(QLineF(x, top, x, top + height));
    }
    painter.setPen(framePen());
    painter.drawRect(QRectF(left, top, width, height));
}

QImage plotCanvas(int width, int height)
{
    return QImage(width, height, QImage::Format_ARGB32_Premultiplied);
}

void beginPlot(QPainter &painter, QImage &canvas)
{
    painter.begin(&canvas);
    painter.fillRect(QRectF(0, 0, canvas.width(), canvas.height()), plot_look::kBackground);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
}

void usePlotFont(QPainter &painter)
{
    QFont font = painter.font();
    font.setPointSize(plot_look::kFontPointSize);
    painter.setFont(font);
}

void preparePlotText()
{
    QImage canvas(16, 16, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(0);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::TextAntialiasing);
    usePlotFont(painter);
    painter.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("0"));
}

QByteArray encodePng(const QImage &canvas)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        canvas.save(&buffer, "PNG", -1);
    }
    return bytes;
}

double logDensityPeak(const std::vector<quint64> &counts)
{
    double peak = 0.0;
    for (const quint64 count : counts)
        if (count != 0)
            peak = std::max(peak, std::log1p(double(count)));
    return peak > 0.0 ? peak : 1.0;
}

std::optional<int> densityAlpha(quint64 count, double peak)
{
    if (count == 0)
        return std::nullopt;
    const long level = std::lround(std::log1p(double(count)) / peak * 200.0 + 40.0);
    // Cells below a quarter of a percent of the peak on the log scale stay dark.
    if (level <= 40)
        return std::nullopt;
    return int(std::clamp(level, 0L, 255L));
}

std::pair<double, double> cellSpan(double centre, double half, double low, double high)
{
    double start = centre - half;
    double end = centre + half;
    if (start < low) {
        end = (low - start) + end;
        start = low;
    }
    if (end > high) {
        start = start - (end - high);
        end = high;
    }
    if (end - start < 1.0) {
        if (start <= low) {
            start = low;
            end = low + 1.0;
        } else {
            end = std::min(end + (1.0 - (end - start)), high);
            start = std::max(end - 1.0, low);
        }
    }
    return {start, end};
}
