/*
 * Turns a luma density grid into a 768 x 256 image and its PNG. The canvas is painted in layers,
 * background first, then guides and frame, density cells and texts, so the translucent cells tint
 * the guides they cover. Grid indices become canvas positions through columnX and rowY, which map
 * 0..255 onto the rectangle that the frame outlines.
 */
#include "scopes/luma_waveform.h"

namespace {

constexpr int kCanvasWidth = 768;
constexpr int kCanvasHeight = 256;
constexpr double kLeft = 44.0;
constexpr double kTop = 26.0;
constexpr double kWidth = 708.0;
constexpr double kHeight = 204.0;
constexpr double kBottom = kTop + kHeight;
const QColor kCellColour(200, 230, 255);

// Grid column j (horizontal position) and grid row i (luma level).
double columnX(int j)
{
    return j / 255.0 * kWidth + kLeft;
}

// Canvas y grows downwards, so the level is subtracted from the bottom edge: level 0 lands at y =
// 230 and level 255 at y = 26.
double rowY(int i)
{
    return kBottom - i / 255.0 * kHeight;
}

void drawGuidesAndFrame(QPainter &painter)
{
    painter.setPen(gridPen());
    for (int i = 1; i <= 3; ++i) {
        // 51 is a quarter of the 204-pixel height, so these guides quarter the plot at y = 77, 128
        // and 179.
        const double y = i * 51.0 + kTop;
        painter.drawLine(QLineF(kLeft, y, kLeft + kWidth, y));
    }
    for (const int v : {64, 128, 192}) {
        const double x = v / 255.0 * kWidth + kLeft;
        painter.drawLine(QLineF(x, kTop, x, kBottom));
    }
    painter.setPen(framePen());
    painter.drawRect(QRectF(kLeft, kTop, kWidth, kHeight));
}

void drawTexts(QPainter &painter)
{
    usePlotFont(painter);
    painter.setPen(plot_look::kTitle);
    painter.drawText(QRectF(44, 4, 200, 18), plot_look::kLeftCentred, QStringLiteral("Luma Waveform (BT.709)"));
    painter.drawText(QRectF(662, 4, 90, 18), plot_look::kRightCentred, QStringLiteral("density log1p"));

    painter.setPen(plot_look::kAxisLabel);
    // The fixed boxes are centred on the plot's corners: 29 + 15 is the left edge 44, 737 + 15 the
    // right edge 752, and below, 222 + 8 is the bottom edge 230.
    painter.drawText(QRectF(29, 234, 30, 16), plot_look::kCentred, QStringLiteral("0"));
    for (const int v : {64, 128, 192})
        painter.drawText(QRectF(v * (kWidth / 255.0) + kLeft - 15.0, 234, 30, 16), plot_look::kCentred,
                         QString::number(v));
    painter.drawText(QRectF(737, 234, 30, 16), plot_look::kCentred, QStringLiteral("255"));
    painter.drawText(QRectF(0, 222, 40, 16), plot_look::kRightCentred, QStringLiteral("0"));
    painter.drawText(QRectF(0, 18, 40, 16), plot_look::kRightCentred, QStringLiteral("255"));
}

} // namespace

RenderedPlot renderLumaWaveform(const DensityGrid &grid)
{
    QImage canvas = plotCanvas(kCanvasWidth, kCanvasHeight);
    QPainter painter;
    beginPlot(painter, canvas);
    drawGuidesAndFrame(painter);
    // A row is only 0.8 pixel high, so cellSpan widens it to one pixel and
    // neighbouring rows overlap; their translucent fills add up there.
    drawDensityCells(painter, grid.cells, kCellColour, QRectF(kLeft, kTop, kWidth, kHeight), 708.0 / 255.0 / 2.0,
                     0.4, [](int i, int j) { return QPointF(columnX(j), rowY(i)); });
    drawTexts(painter);
    // The painter has to let go of the canvas before it is copied and encoded.
    painter.end();
    return RenderedPlot{canvas, encodePng(canvas)};
}
