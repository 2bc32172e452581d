#pragma once

#include "decode/band_sink.h"

#include <QByteArray>
#include <QIODevice>

#include <cstddef>

// Decodes the input read from device (from its start) into sink, a band of
// rows at a time. True only when every row was delivered exactly as Qt's
// reader of its format would decode it; false for any other input, or when
// the sink stopped the decode.
using BandDecoder = bool (*)(QIODevice &device, BandSink &sink);

// A band decoder and the name of Qt's decoder ("jpeg", "png", ...) whose
// inputs it takes.
struct NamedBandDecoder
{
    const char *decoder;
    BandDecoder decode;
};

// The band decoders an analysis offers its inputs to, by decoder name; an
// input whose decoder has none is decoded whole by Qt's reader.
struct BandDecoderTable
{
    const NamedBandDecoder *entries = nullptr;
    std::size_t count = 0;
};

template <std::size_t N>
constexpr BandDecoderTable bandDecoderTable(const NamedBandDecoder (&entries)[N])
{
    return BandDecoderTable{entries, N};
}

// The tool's band decoders: JPEG, PNG that is not interlaced, still WebP,
// and TIFF in the formats and layouts judgeTiffLayout takes.
extern const BandDecoderTable kBandDecoders;

// No band decoder: every input decoded whole by Qt's reader.
inline const BandDecoderTable *wholeImagesOnly()
{
    static constexpr BandDecoderTable none;
    return &none;
}

// The table's band decoder for the named decoder; null where it has none.
BandDecoder bandDecoderFor(const BandDecoderTable &table, const QByteArray &decoder);
