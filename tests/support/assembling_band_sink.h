#pragma once

#include "decode/band_sink.h"

#include <QImage>

#include <algorithm>
#include <cstring>
#include <vector>

// Collects the bands of a decode into one whole image, band after band, so
// that a test can compare it with what QImageReader decodes.
class AssemblingBandSink : public BandSink
{
public:
    explicit AssemblingBandSink(int bandRows = 16) : bandRows(bandRows) {}

    bool begin(QSize storedSize, QImage::Format format, const QList<QRgb> &colorTable) override
    {
        if (begun)
            return false;
        begun = true;
        image = QImage(storedSize, format);
        if (image.isNull())
            return false;
        image.fill(0);
        image.setColorTable(colorTable);
        return true;
    }

    QImage nextBand(int firstRow) override
    {
        if (image.isNull() || firstRow != nextRow || firstRow >= image.height())
            return QImage();
        bandHeight = std::min(bandRows, image.height() - firstRow);
        // A separate buffer, filled with a marker, so that a scan line the
        // decoder leaves unwritten shows. The sink keeps no QImage of it:
        // the decoder's copy must be the only one, or writing through it
        // would detach into a private copy.
        buffer.assign(size_t(image.bytesPerLine()) * size_t(bandHeight), 0xA5);
        QImage band(buffer.data(), image.width(), bandHeight, image.bytesPerLine(), image.format());
        band.setColorTable(image.colorTable());
        return band;
    }

    bool bandFilled(int firstRow) override
    {
        if (firstRow != nextRow || bandHeight == 0)
            return false;
        std::memcpy(image.scanLine(firstRow), buffer.data(), buffer.size());
        nextRow += bandHeight;
        bandHeight = 0;
        ++bands;
        return true;
    }

    bool complete() const { return !image.isNull() && nextRow == image.height(); }

    QImage image;
    int bands = 0;

private:
    int bandRows;
    bool begun = false;
    int nextRow = 0;
    int bandHeight = 0;
    std::vector<uchar> buffer;
};
