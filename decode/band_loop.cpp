/*
 * Computes the bytes a row's pixels take and checks a sink's buffer against them.
 */
#include "decode/band_loop.h"

qsizetype rowBytesOf(const BandLayout &layout)
{
    const int depth = QImage::toPixelFormat(layout.format).bitsPerPixel();
    // Rounds up to whole bytes: 10 pixels of 1 bit give 17 / 8 = 2.
    return (qsizetype(layout.storedSize.width()) * depth + 7) / 8;
}

bool bandFits(const BandBuffer &band, const BandLayout &layout, int firstRow)
{
    return band.bits && band.firstRow == firstRow && band.rows >= 1
        && band.rows <= layout.storedSize.height() - firstRow && band.bytesPerLine >= rowBytesOf(layout);
}
