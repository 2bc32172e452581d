#include "decode/band_decoding.h"

#include "decode/jpeg_bands.h"
#include "decode/png_bands.h"
#include "decode/tiff_bands.h"
#include "decode/webp_bands.h"

namespace {

struct NamedBandDecoder
{
    const char *decoder;
    bool (*decode)(QIODevice &device, BandSink &sink);
};

constexpr NamedBandDecoder kBandDecoders[] = {
    {"jpeg", decodeJpegBands},
    {"png", decodePngBands},
    {"webp", decodeWebpBands},
    {"tiff", decodeTiffBands},
};

const NamedBandDecoder *bandDecoderFor(const QByteArray &decoder)
{
    for (const NamedBandDecoder &named : kBandDecoders)
        if (decoder == named.decoder)
            return &named;
    return nullptr;
}

} // namespace

bool hasBandDecoder(const QByteArray &decoder)
{
    return bandDecoderFor(decoder) != nullptr;
}

bool decodeInBands(const QByteArray &decoder, QIODevice &device, BandSink &sink)
{
    const NamedBandDecoder *named = bandDecoderFor(decoder);
    return named && named->decode(device, sink);
}
