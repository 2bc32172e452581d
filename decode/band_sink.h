#pragma once

#include <QImage>
#include <QRgb>
#include <QSize>

// What a band decoder delivers: the stored size (before any EXIF
// transformation), the QImage format of its rows and, for an indexed or mono
// format, its colour table. Trivially destructible, so that a decoder may
// hold one in a frame that libjpeg or libpng can jump out of.
struct BandLayout
{
    QSize storedSize;
    QImage::Format format = QImage::Format_Invalid;
    const QRgb *colorTable = nullptr;
    int colorCount = 0;
};

// The memory for the stored rows firstRow to firstRow + rows - 1: plain
// bytes the sink owns, bytesPerLine apart. The decoder writes every byte of
// each row's pixels. A null bits declines.
struct BandBuffer
{
    uchar *bits = nullptr;
    qsizetype bytesPerLine = 0;
    int firstRow = 0;
    int rows = 0;

    uchar *line(int row) const { return bits + qsizetype(row) * bytesPerLine; }
};

// Receives a decoded image a band of rows at a time, top to bottom.
// deliverBands (band_loop.h) is the one caller: begin once, then for each
// band nextBand, the decoder's rows, bandFilled. Any false or null ends the
// decode.
class BandSink
{
public:
    virtual ~BandSink() = default;

    virtual bool begin(const BandLayout &layout) = 0;
    // The buffer for the rows from firstRow on: at least 1 row, no more than
    // the rows left.
    virtual BandBuffer nextBand(int firstRow) = 0;
    virtual bool bandFilled(const BandBuffer &band) = 0;
};
