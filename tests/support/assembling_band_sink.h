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

    bool begin(const BandLayout &layout) override
    {
        if (begun)
            return false;
        begun = true;
        image = QImage(layout.storedSize, layout.format);
        if (image.isNull())
            return false;
        image.fill(0);
        image.setColorTable(QList<QRgb>(layout.colorTable, layout.colorTable + layout.colorCount));
        return true;
    }

    BandBuffer nextBand(int firstRow) override
    {
        if (image.isNull() || firstRow != nextRow || firstRow >= image.height())
            return BandBuffer();
        bandHeight = std::min(bandRows, image.height() - firstRow);
        // A separate buffer, filled with a marker, so that a scan line the
        // decoder leaves unwritten shows.
        buffer.assign(size_t(image.bytesPerLine()) * size_t(bandHeight), 0xA5);
        return BandBuffer{buffer.data(), image.bytesPerLine(), firstRow, bandHeight};
    }

    bool bandFilled(const BandBuffer &band) override
    {
        if (band.firstRow != nextRow || band.bits != buffer.data() || bandHeight == 0)
            return false;
        std::memcpy(image.scanLine(band.firstRow), buffer.data(), buffer.size());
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
