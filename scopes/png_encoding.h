#pragma once

#include <QByteArray>
#include <QImage>

// The PNG file of an image, byte for byte what QImage::save(device, "PNG", -1)
// writes, without going through QImageWriter and its plugin lookup. Empty
// for a null image.
QByteArray encodePng(const QImage &canvas);
