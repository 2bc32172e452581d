// Draws the bundled sample image: a test chart whose scopes are easy to read.
//   make-sample-chart OUTPUT.png
// Top: colour bars at 100% and 75% (white, yellow, cyan, green, magenta, red,
// blue, black). Middle: a smooth grey ramp and a 16-step grey ramp. Bottom:
// skin-tone patches and a strip whose alpha falls from opaque to transparent.

#include "common/atomic_write.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

const QRgb kBarColours[] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00, 0xff00ff, 0xff0000, 0x0000ff, 0x000000};

QColor scaled(QRgb rgb, double level)
{
    return QColor(int(std::lround(qRed(rgb) * level)), int(std::lround(qGreen(rgb) * level)),
                  int(std::lround(qBlue(rgb) * level)));
}

void drawBars(QPainter &painter, int top, int height, double level)
{
    const int count = int(std::size(kBarColours));
    for (int i = 0; i < count; ++i) {
        const int left = i * kWidth / count;
        const int right = (i + 1) * kWidth / count;
        painter.fillRect(left, top, right - left, height, scaled(kBarColours[i], level));
    }
}

void drawSmoothRamp(QImage &image, int top, int height)
{
    for (int y = top; y < top + height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const int v = int(std::lround(x * 255.0 / (kWidth - 1)));
            line[x] = qRgba(v, v, v, 255);
        }
    }
}

void drawSteppedRamp(QPainter &painter, int top, int height)
{
    for (int step = 0; step < 16; ++step) {
        const int v = step * 17;
        const int left = step * kWidth / 16;
        const int right = (step + 1) * kWidth / 16;
        painter.fillRect(left, top, right - left, height, QColor(v, v, v));
    }
}

constexpr int kPatchWidth = kWidth / 6;

void drawSkinPatches(QPainter &painter, int top, int height)
{
    // Light, medium and deep skin tones sit on the skin-tone line of a vectorscope.
    const QColor skins[] = {QColor(241, 194, 167), QColor(198, 134, 103), QColor(141, 85, 61)};
    for (int i = 0; i < 3; ++i)
        painter.fillRect(i * kPatchWidth, top, kPatchWidth, height, skins[i]);
}

// A saturated orange whose alpha falls across the strip, straight (not
// premultiplied) so that every pixel keeps its colour.
void drawAlphaStrip(QImage &image, int top, int height)
{
    const int left = 3 * kPatchWidth;
    const int width = kWidth - left;
    for (int y = top; y < top + height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = left; x < kWidth; ++x) {
            const int alpha = 255 - int(std::lround((x - left) * 255.0 / (width - 1)));
            line[x] = qRgba(255, 140, 0, alpha);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;

    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    drawBars(painter, 0, 200, 1.0);
    drawBars(painter, 200, 160, 0.75);
    drawSteppedRamp(painter, 480, 80);
    drawSkinPatches(painter, 560, 160);
    painter.end();
    drawSmoothRamp(image, 360, 120);
    drawAlphaStrip(image, 560, 160);
    // Replaced whole, as the tool writes its own files: a chart cut short by
    // a full disk would otherwise be left in samples/ for the tests to read.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return 1;
    return atomicWriteError(QString::fromLocal8Bit(argv[1]), bytes).isEmpty() ? 0 : 1;
}
