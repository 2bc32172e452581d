#pragma once

#include <QImage>

// The bytes per line of an image QImage would allocate at this width and
// format (each row padded to 32 bits), so that memory laid out the same way
// can be wrapped in a QImage or decoded into as Qt's readers expect; 0 for a
// format without pixels.
qsizetype paddedBytesPerLine(int width, QImage::Format format);
