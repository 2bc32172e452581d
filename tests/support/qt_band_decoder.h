#pragma once

#include "decode/band_loop.h"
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
    const QList<QRgb> table = image.colorTable();
    BandLayout layout;
    layout.storedSize = image.size();
    layout.format = image.format();
    layout.colorTable = table.constData();
    layout.colorCount = int(table.size());
    const qsizetype lineBytes = rowBytesOf(layout);
    return deliverBands(sink, layout, [&](const BandBuffer &band) {
        for (int y = 0; y < band.rows; ++y)
            std::memcpy(band.line(y), image.constScanLine(band.firstRow + y), size_t(lineBytes));
        return true;
    });
}
