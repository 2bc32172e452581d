#include "decode/band_decoding.h"

#include "decode/jpeg_bands.h"
#include "decode/png_bands.h"
#include "decode/tiff_bands.h"
#include "decode/webp_bands.h"

bool hasBandDecoder(const QByteArray &decoder)
{
    return decoder == "jpeg" || decoder == "png" || decoder == "webp" || decoder == "tiff";
}

bool decodeInBands(const QByteArray &decoder, QIODevice &device, BandSink &sink)
{
    if (decoder == "jpeg")
        return decodeJpegBands(device, sink);
    if (decoder == "png")
        return decodePngBands(device, sink);
    if (decoder == "webp")
        return decodeWebpBands(device, sink);
    if (decoder == "tiff")
        return decodeTiffBands(device, sink);
    return false;
}
