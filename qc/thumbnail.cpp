/*
 * Turns the colour and alpha sums of a grid of cells into a small upright JPEG. The displayed size
 * fixes the grid, and storedThumbnailSize gives the same grid along the stored axes.
 * thumbnailImage averages sums over such a grid, then hands the picture to orientedImage;
 * thumbnailJpeg encodes a finished picture. Failure passes along as a null image and ends as an
 * empty byte array.
 */
#include "qc/thumbnail.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>

QSize thumbnailSize(QSize displayedSize)
{
    if (displayedSize.isEmpty())
        return QSize();
    const quint64 longer = quint64(std::max(displayedSize.width(), displayedSize.height()));
    if (longer <= quint64(kThumbnailSide))
        return displayedSize;
    // Rounded to nearest, halves up: (2 * side * 256 + longer) / (2 * longer).
    const auto scaled = [longer](int side) {
        // 4000 x 3000 gives (3000 * 512 + 4000) / 8000 = 192, so 256 x 192. For 10000 x 10 the
        // short side divides to 0, and the max keeps it at 1. The 64-bit product cannot overflow
        // for an int side.
        return std::max(1, int((quint64(side) * 2 * kThumbnailSide + longer) / (2 * longer)));
    };
    return QSize(scaled(displayedSize.width()), scaled(displayedSize.height()));
}

QSize storedThumbnailSize(QSize storedSize, QImageIOHandler::Transformations orientation)
{
    const bool turned = orientation & QImageIOHandler::TransformationRotate90;
    const QSize displayed = turned ? storedSize.transposed() : storedSize;
    const QSize thumbnail = thumbnailSize(displayed);
    return turned ? thumbnail.transposed() : thumbnail;
}

namespace {

// (sum + background share) / area, rounded to nearest, halves up.
int compositedValue(quint64 premultipliedSum, quint64 alphaSum, quint64 fullAlpha, int background)
{
    // The sums are in units of code value times alpha. One pixel of value 200 at alpha 51 over 128
    // gives 200 * 51 + 128 * 204 = 36312, and 36312 / 255 rounds to 142. alphaSum must not exceed
    // fullAlpha, or the unsigned difference wraps.
    const quint64 numerator = premultipliedSum + quint64(background) * (fullAlpha - alphaSum);
    return int((2 * numerator + fullAlpha) / (2 * fullAlpha));
}

} // namespace

QImage thumbnailImage(const AreaSums &sums, QImageIOHandler::Transformations orientation)
{
    // Each cell holds four sums: three colours, then alpha. The size must match exactly because
    // the loop below walks them by bare pointer.
    if (sums.cells.isEmpty() || sums.sums.size() != std::size_t(sums.cells.width()) * sums.cells.height() * 4)
        return QImage();
    QImage image(sums.cells, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    const quint64 fullAlpha = 255 * sums.cellArea();
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const quint64 *cell = sums.sums.data() + std::size_t(y) * std::size_t(image.width()) * 4;
        for (int x = 0; x < image.width(); ++x, cell += 4) {
            line[x] = qRgb(compositedValue(cell[0], cell[3], fullAlpha, qRed(kThumbnailBackground)),
                           compositedValue(cell[1], cell[3], fullAlpha, qGreen(kThumbnailBackground)),
                           compositedValue(cell[2], cell[3], fullAlpha, qBlue(kThumbnailBackground)));
        }
    }
    return orientedImage(image, orientation);
}

QImage orientedImage(const QImage &image, QImageIOHandler::Transformations orientation)
{
    if (orientation == QImageIOHandler::TransformationNone || image.isNull())
        return image;
    // The loop reads and writes whole QRgb values, so both images need 32 bits a pixel.
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    const bool mirror = orientation & QImageIOHandler::TransformationMirror;
    const bool flip = orientation & QImageIOHandler::TransformationFlip;
    const bool turn = orientation & QImageIOHandler::TransformationRotate90;
    const int width = source.width();
    const int height = source.height();
    QImage result(turn ? source.size().transposed() : source.size(), QImage::Format_RGB32);
    if (result.isNull())
        return result;
    for (int y = 0; y < height; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        // With a turn alone, a 3 x 2 image becomes 2 x 3: pixel (0, 0) lands at (1, 0) and (2, 1)
        // at (0, 2).
        const int mirroredY = flip ? height - 1 - y : y;
        for (int x = 0; x < width; ++x) {
            const int mirroredX = mirror ? width - 1 - x : x;
            // A quarter turn clockwise takes (x, y) to (height - 1 - y, x).
            const int toX = turn ? height - 1 - mirroredY : mirroredX;
            const int toY = turn ? mirroredX : mirroredY;
            reinterpret_cast<QRgb *>(result.scanLine(toY))[toX] = line[x];
        }
    }
    return result;
}

QByteArray thumbnailJpeg(const QImage &image)
{
    if (image.isNull())
        return QByteArray();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return QByteArray();
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kThumbnailQuality);
    // A failed write may leave part of a file in bytes, so an empty array is returned instead.
    if (!writer.write(image))
        return QByteArray();
    return bytes;
}
