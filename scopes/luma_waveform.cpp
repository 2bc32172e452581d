/*
 * Describes the luma waveform to the shared density renderer: grid columns run left to right, luma
 * rows run bottom to top, and the grid and texts are drawn by separate functions. The description
 * is built on the first call and shared by later ones.
 */
#include "scopes/luma_waveform.h"


namespace {

constexpr double kLeft = plot_look::kWidePlotLeft;
constexpr double kTop = 26.0;
constexpr double kWidth = plot_look::kWidePlotWidth;
// 204 / 255 makes each luma level 0.8 pixel high; the half-height 0.4 given to densityCellPlaces
// is half of that and has to change with it.
constexpr double kHeight = 204.0;
constexpr double kBottom = kTop + kHeight;
const QColor kCellColour(200, 230, 255);

// Grid column j (horizontal position) and grid row i (luma level).
double columnX(int j)
{
    return j / 255.0 * kWidth + kLeft;
}

// Level 0 lies on the bottom edge at 230 and level 255 on the top edge at 26; level 128 comes to
// 230 - 102.4 = 127.6.
double rowY(int i)
{
    return kBottom - i / 255.0 * kHeight;
}

void drawGrid(QPainter &painter)
{
    drawWidePlotGrid(painter, kTop, kHeight);
}

void drawTexts(QPainter &painter)
{
    usePlotFont(painter);
    painter.setPen(plot_look::kTitle);
    painter.drawText(QRectF(44, 4, 200, 18), plot_look::kLeftCentred, QStringLiteral("Luma Waveform (BT.709)"));
    painter.drawText(QRectF(662, 4, 90, 18), plot_look::kRightCentred, QStringLiteral("density log1p"));

    painter.setPen(plot_look::kAxisLabel);
    painter.drawText(QRectF(29, 234, 30, 16), plot_look::kCentred, QStringLiteral("0"));
    // Uses the same scale as columnX, less half of the 30 pixel box, so each number is centred
    // under its grid column.
    for (const int v : {64, 128, 192})
        painter.drawText(QRectF(v * (kWidth / 255.0) + kLeft - 15.0, 234, 30, 16), plot_look::kCentred,
                         QString::number(v));
    painter.drawText(QRectF(737, 234, 30, 16), plot_look::kCentred, QStringLiteral("255"));
    // These boxes are 16 high, so they centre on 230 and 26, the heights of levels 0 and 255.
    painter.drawText(QRectF(0, 222, 40, 16), plot_look::kRightCentred, QStringLiteral("0"));
    painter.drawText(QRectF(0, 18, 40, 16), plot_look::kRightCentred, QStringLiteral("255"));
}

} // namespace

const DensityScopeLook &lumaWaveformLook()
{
    // A row is only 0.8 pixel high, so cellSpan widens it to one pixel and
    // neighbouring rows overlap; their translucent fills add up there.
    static const DensityScopeLook look{
        {plot_look::kWideCanvasWidth, plot_look::kWideCanvasHeight, drawGrid, drawTexts},
        kCellColour,
        densityCellPlaces(QRectF(kLeft, kTop, kWidth, kHeight), kWidth / 255.0 / 2.0, 0.4, columnX, rowY),
    };
    return look;
}

RenderedPlot renderLumaWaveform(const DensityGrid &grid)
{
    return renderDensityScope(lumaWaveformLook(), grid);
}
