/*
 * Derives a row's stride from width and pixel depth.
 */
#include "decode/row_bytes.h"

qsizetype paddedBytesPerLine(int width, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (depth <= 0)
        return 0;
    // Three 24-bit pixels: 72 + 31 = 103, giving 3 words, 12 bytes.
    return ((qsizetype(width) * depth + 31) >> 5) << 2;
}
