#pragma once

#include "decode/band_sink.h"
#include "decode/image_decoding.h"

#include <QIODevice>
#include <QImageReader>

#include <algorithm>
#include <cstring>

// A band decoder made of Qt's own reader: it decodes the whole image as the
// file stores it, then hands it to the sink a band at a time. Gives exactly
// Qt's pixels by construction, so that tests can check the measurement in
// bands against the measurement of the whole image, whatever the format.
inline bool decodeWithQtInBands(const QByteArray &decoder, QIODevice &device, BandSink &sink)
{
    QImageReader reader(&device, decoder);
    reader.setAutoDetectImageFormat(false);
    configureReader(reader);
    reader.setAutoTransform(false);
    QImage image;
    if (!decodeImage(reader, image))
        return false;
    if (!sink.begin(image.size(), image.format(), image.colorTable()))
        return false;
    for (int row = 0; row < image.height();) {
        QImage band = sink.nextBand(row);
        if (band.isNull() || band.width() != image.width() || band.format() != image.format() ||
            band.height() <= 0 || band.height() > image.height() - row)
            return false;
        const qsizetype lineBytes = std::min(band.bytesPerLine(), image.bytesPerLine());
        for (int y = 0; y < band.height(); ++y)
            std::memcpy(band.scanLine(y), image.constScanLine(row + y), size_t(lineBytes));
        const int rows = band.height();
        band = QImage();
        if (!sink.bandFilled(row))
            return false;
        row += rows;
    }
    return true;
}
