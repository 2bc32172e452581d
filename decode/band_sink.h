#pragma once

#include <QImage>
#include <QList>
#include <QRgb>
#include <QSize>

// Receives a decoded image a band of rows at a time, top to bottom, in the
// orientation the file stores it (before any EXIF transformation).
//
// A band decoder calls begin once, then for each band: nextBand, fills every
// scan line of the returned image, and bandFilled. It stops (returning
// false) as soon as any call declines.
class BandSink
{
public:
    virtual ~BandSink() = default;

    // The stored size, the QImage format the rows come in, and the colour
    // table of an indexed or mono format (else empty). False declines the
    // image.
    virtual bool begin(QSize storedSize, QImage::Format format, const QList<QRgb> &colorTable) = 0;

    // The buffer for the rows from firstRow on: an image of the begun width
    // and format whose height is the number of rows in this band (at least
    // 1, no more than the rows left). The decoder writes all of its scan
    // lines. A null image declines: the decode stops. The image views the
    // sink's own memory and the sink keeps no QImage sharing it, so writing
    // through scanLine() fills the sink's buffer rather than detaching.
    virtual QImage nextBand(int firstRow) = 0;

    // The band handed out for firstRow is filled. False declines: the
    // decode stops.
    virtual bool bandFilled(int firstRow) = 0;
};
