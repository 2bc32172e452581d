/*
 * Picks the JPEG or PNG band decoder by exact lower-case name; a name added to one function
 * belongs in both.
 */
#include "analysis/band_decoding.h"

#include "analysis/jpeg_bands.h"
#include "analysis/png_bands.h"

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
