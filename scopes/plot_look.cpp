/*
 * Sets up the canvas, pens and font that the scope plots share, and turns cell counts into alphas
 * and pixel extents. A plot's canvas comes from plotCanvas and must pass through beginPlot before
 * anything else is drawn on it. For density cells, logDensityPeak gives the scale, densityAlpha
 * defines the mapping, and DensityAlphas inverts that mapping once per grid so that each later
 * lookup needs no logarithm.
 */
#include "scopes/plot_look.h"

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
        // Code value 0 falls on the left edge and 255 on the right, so 64 lands at 64 / 255 * 708
        // + 44, about 221.7.
        const double x = v / 255.0 * width + left;
        painter.drawLine(QLineF(x, top, x, top + height));
    }
    painter.setPen(framePen());
    // Drawn after the guides so that the frame covers their ends; drawRect also fills with the
    // painter's current brush, so none should be set.
    painter.drawRect(QRectF(left, top, width, height));
}

// The pixels are uninitialised until beginPlot fills them.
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

// log1p only grows with the count, so the peak is log1p of the largest.
double logDensityPeak(const std::vector<quint64> &counts)
{
    const quint64 largest = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    // The 1.0 for an empty or all-zero grid keeps densityAlpha's divisor from being zero.
    return largest != 0 ? std::log1p(double(largest)) : 1.0;
}

std::optional<int> densityAlpha(quint64 count, double peak)
{
    if (count == 0)
        return std::nullopt;
    // With a largest count of 100, a count of 1 gives 0.693 / 4.615 * 200 + 40, which rounds to
    // 70, and 100 itself gives 240.
    const long level = std::lround(std::log1p(double(count)) / peak * 200.0 + 40.0);
    // Cells below a quarter of a percent of the peak on the log scale stay dark.
    if (level <= 40)
        return std::nullopt;
    return int(std::clamp(level, 0L, 255L));
}

namespace {

// A drawn count's alpha lies between these: a count of 1 against the peak
// rounds to at least 41 once drawn, and the largest count is 240.
constexpr int kFirstAlpha = 41;
constexpr int kLastAlpha = 240;

} // namespace

DensityAlphas::DensityAlphas(const std::vector<quint64> &counts) : peakLog(logDensityPeak(counts))
{
    const quint64 largestCount = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    tabled.assign(std::size_t(kTabled), 0);
    if (largestCount == 0)
        return;
    // Each level's first count, searched for above the last level's. The
    // largest count itself is drawn at the last level, so every level has one.
    quint64 low = 1;
    // A binary search per level works because alpha never falls as the count grows. Levels that no
    // count hits exactly repeat the next level's first count, so firstCount is sorted but may hold
    // duplicates.
    for (int alpha = kFirstAlpha; alpha <= kLastAlpha; ++alpha) {
        quint64 high = largestCount;
        quint64 below = low;
        while (below < high) {
            const quint64 middle = below + (high - below) / 2;
            if (densityAlpha(middle, peakLog).value_or(0) >= alpha)
                high = middle;
            else
                below = middle + 1;
        }
        firstCount.push_back(high);
        low = high;
    }
    std::size_t level = 0;
    for (quint64 count = 1; count < kTabled; ++count) {
        while (level < firstCount.size() && firstCount[level] <= count)
            ++level;
        // level is the number of first counts at or below count. With a largest count of 100,
        // levels 41 to 70 all start at 1, so count 1 gets 41 + 30 - 1 = 70.
        tabled[std::size_t(count)] = quint8(level == 0 ? 0 : kFirstAlpha + int(level) - 1);
    }
}

int DensityAlphas::alphaOfLarge(quint64 count) const
{
    // upper_bound steps past equal entries, which matches the table's <= test.
    const auto past = std::upper_bound(firstCount.begin(), firstCount.end(), count);
    const int level = int(past - firstCount.begin());
    return level == 0 ? 0 : kFirstAlpha + level - 1;
}

std::vector<quint8> densityCellAlphas(const std::vector<quint64> &counts)
{
    const DensityAlphas alphas(counts);
    std::vector<quint8> cellAlphas(counts.size());
    for (std::size_t k = 0; k < counts.size(); ++k)
        cellAlphas[k] = quint8(alphas.alphaOf(counts[k]));
    return cellAlphas;
}

std::pair<double, double> cellSpan(double centre, double half, double low, double high)
{
    double start = centre - half;
    double end = centre + half;
    // The overhang moves to the other end: -2 to 4 with low 0 becomes 0 to 6.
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
            // Grows towards high first, then takes start back from end: 99.7 to 99.9 with high 100
            // becomes 99 to 100.
            end = std::min(end + (1.0 - (end - start)), high);
            start = std::max(end - 1.0, low);
        }
    }
    return {start, end};
}
