/*
 * Maps decoder names to the functions that decode in bands, and finds one by a linear scan.
 */
#include "decode/band_decoding.h"

#include "decode/jpeg_bands.h"
#include "decode/png_bands.h"
#include "decode/tiff_bands.h"
#include "decode/webp_bands.h"

namespace {

constexpr NamedBandDecoder kToolBandDecoders[] = {
    {"jpeg", decodeJpegBands},
    {"png", decodePngBands},
    {"webp", decodeWebpBands},
    {"tiff", decodeTiffBands},
};

} // namespace

extern const BandDecoderTable kBandDecoders = bandDecoderTable(kToolBandDecoders);

BandDecoder bandDecoderFor(const BandDecoderTable &table, const QByteArray &decoder)
{
    // The first match wins; the table of wholeImagesOnly() has count 0, so its null entries are
    // never read.
    for (std::size_t i = 0; i < table.count; ++i)
        if (decoder == table.entries[i].decoder)
            return table.entries[i].decode;
    return nullptr;
}
