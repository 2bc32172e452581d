#pragma once

#include "analysis/band_sink.h"

#include <QImage>

#include <algorithm>
#include <cstring>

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
        const int rows = std::min(bandRows, image.height() - firstRow);
        // A separate buffer, filled with a marker, so that a scan line the
        // decoder leaves unwritten shows.
        band = QImage(image.width(), rows, image.format());
        band.setColorTable(image.colorTable());
        std::memset(band.bits(), 0xA5, size_t(band.sizeInBytes()));
        return band;
    }

    bool bandFilled(int firstRow) override
    {
        if (firstRow != nextRow || band.isNull())
            return false;
        const qsizetype lineBytes = std::min(band.bytesPerLine(), image.bytesPerLine());
        for (int y = 0; y < band.height(); ++y)
            std::memcpy(image.scanLine(firstRow + y), band.constScanLine(y), size_t(lineBytes));
        nextRow += band.height();
        band = QImage();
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
    QImage band;
};
