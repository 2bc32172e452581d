#include "decode/band_decoding.h"

#include "decode/jpeg_bands.h"
#include "decode/png_bands.h"

bool hasBandDecoder(const QByteArray &decoder)
{
    return decoder == "jpeg" || decoder == "png";
}

bool decodeInBands(const QByteArray &decoder, QIODevice &device, BandSink &sink)
{
    if (decoder == "jpeg")
        return decodeJpegBands(device, sink);
    if (decoder == "png")
        return decodePngBands(device, sink);
    return false;
}
