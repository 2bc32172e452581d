#pragma once

#include "stats/quality_tally.h"

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QRgb>
#include <QSize>

constexpr int kThumbnailSide = 256;
// Transparency is shown over a mid-grey.
constexpr QRgb kThumbnailBackground = 0xff808080;
constexpr int kThumbnailQuality = 85;

// The thumbnail of an image displayed at this size: the longer side 256
// pixels (a smaller image keeps its size), the other in proportion, rounded
// to the nearest pixel, at least 1.
QSize thumbnailSize(QSize displayedSize);

// The same grid as the image stores it, before the orientation turns it.
QSize storedThumbnailSize(QSize storedSize, QImageIOHandler::Transformations orientation);

// The average of each cell composited over the background, rounded to the
// nearest code value, then turned as the orientation turns the image.
QImage thumbnailImage(const AreaSums &sums, QImageIOHandler::Transformations orientation);

// Moves the pixels of image as Qt applies an orientation: mirrored and
// flipped first, then a quarter turn clockwise.
QImage orientedImage(const QImage &image, QImageIOHandler::Transformations orientation);

// A baseline JPEG of the image at kThumbnailQuality; empty when it cannot be
// encoded.
QByteArray thumbnailJpeg(const QImage &image);
