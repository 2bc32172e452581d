/*
 * Describes the chroma plane plot to the shared density renderer: one function for the frame and
 * axes, one for the targets and texts, and the place of each grid cell. Cells and target circles
 * both get their position from chromaPoint, which keeps them aligned. The description is built
 * once and reused for every grid.
 */
#include "scopes/cbcr_vectorscope.h"

#include "scopes/bt709.h"

namespace {

constexpr double kLeft = 40.0;
constexpr double kTop = 40.0;
constexpr double kSide = 480.0;
constexpr double kBottom = kTop + kSide;
const QColor kCellColour(255, 255, 255);

// Canvas y grows downwards, so Cr is subtracted from the bottom edge. Neutral (0, 0) lands at
// (280, 280); pure red, with Cb about -0.1146 and Cr 0.5, lands at about (225, 40), on the top
// edge of the frame.
QPointF chromaPoint(double cb, double cr)
{
    return QPointF((cb + 0.5) * kSide + kLeft, kBottom - (cr + 0.5) * kSide);
}

// r, g and b are in 0..1, the range for which the chroma offsets stay within -0.5..+0.5. They
// alone decide the position; colour is just the pen.
struct Target
{
    const char *label;
    double r, g, b;
    QColor colour;
};

const Target kTargets[] = {
    {"R", 1, 0, 0, QColor(255, 90, 90)},   {"G", 0, 1, 0, QColor(90, 230, 90)},
    {"B", 0, 0, 1, QColor(100, 170, 255)}, {"C", 0, 1, 1, QColor(90, 220, 220)},
    {"M", 1, 0, 1, QColor(230, 120, 230)}, {"Y", 1, 1, 0, QColor(230, 230, 100)},
};

void drawFrameAndAxes(QPainter &painter)
{
    painter.setPen(framePen());
    painter.drawRect(QRectF(kLeft, kTop, kSide, kSide));
    painter.setPen(gridPen());
    // 280 is the middle of the frame, 40 + 480 / 2, written as a number: it has to follow any
    // change to kLeft, kTop or kSide.
    painter.drawLine(QLineF(280, kTop, 280, kBottom));
    painter.drawLine(QLineF(kLeft, 280, kLeft + kSide, 280));
}

// Placed with the accumulation's own constants, so a pure colour's cell lies
// under its circle.
void drawTargets(QPainter &painter)
{
    for (const Target &target : kTargets) {
        const double y = bt709::luma(target.r, target.g, target.b);
        const QPointF centre = chromaPoint(bt709::cb(target.b, y), bt709::cr(target.r, y));
        painter.setPen(linePen(target.colour, 1.8, Qt::SolidLine));
        painter.drawEllipse(centre, 4.0, 4.0);
        painter.drawText(QPointF(centre.x() + 7.0, centre.y() - 5.0), QString::fromLatin1(target.label));
    }
}

void drawTexts(QPainter &painter)
{
    painter.setPen(plot_look::kTitle);
    painter.drawText(QRectF(40, 8, 240, 18), plot_look::kLeftCentred, QStringLiteral("Cb/Cr Vectorscope (BT.709)"));
    painter.drawText(QRectF(40, 540, 480, 16), plot_look::kCentred,
                     QStringLiteral("density log1p; fixed axes, not rescaled"));

    painter.setPen(plot_look::kAxisLabel);
    painter.drawText(QRectF(6, 272, 32, 16), plot_look::kRightCentred, QStringLiteral("-0.5"));
    painter.drawText(QRectF(522, 272, 34, 16), plot_look::kLeftCentred, QStringLiteral("+0.5"));
    painter.drawText(QRectF(260, 22, 40, 16), plot_look::kCentred, QStringLiteral("+0.5"));
    painter.drawText(QRectF(260, 522, 40, 16), plot_look::kCentred, QStringLiteral("-0.5"));
    painter.drawText(QRectF(40, 22, 80, 16), plot_look::kLeftCentred, QStringLiteral("Cr"));
}

// The labels are drawn in the plot font, over the cells.
void drawTargetsAndTexts(QPainter &painter)
{
    // Set before the targets, since they draw their letters as well as their circles.
    usePlotFont(painter);
    drawTargets(painter);
    drawTexts(painter);
}

} // namespace

const DensityScopeLook &cbcrVectorscopeLook()
{
    static const DensityScopeLook look{
        {plot_look::kSquareCanvasSide, plot_look::kSquareCanvasSide, drawFrameAndAxes, drawTargetsAndTexts},
        kCellColour,
        densityCellPlaces(
            QRectF(kLeft, kTop, kSide, kSide), kSide / 255.0 / 2.0, kSide / 255.0 / 2.0,
            [](int j) { return chromaPoint(j / 255.0 - 0.5, 0.0).x(); },
            [](int i) { return chromaPoint(0.0, i / 255.0 - 0.5).y(); }),
    };
    return look;
}

RenderedPlot renderCbCrVectorscope(const DensityGrid &grid)
{
    return renderDensityScope(cbcrVectorscopeLook(), grid);
}
