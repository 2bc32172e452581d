#pragma once

#include "decode/band_sink.h"

#include <QByteArray>
#include <QIODevice>

#include <functional>

// True for the decoders ("jpeg", "png", "webp", "tiff") that have a band decoder.
bool hasBandDecoder(const QByteArray &decoder);

// Decodes the input read from device (from its start) with the named
// decoder into sink, a band of rows at a time, where a band decoder exists
// for it: JPEG, PNG that is not interlaced, still WebP, and TIFF in the
// formats and layouts decodeTiffBands takes. True only when every row was
// delivered exactly as Qt's reader would decode it; false for any other
// input, or when the sink stopped the decode.
bool decodeInBands(const QByteArray &decoder, QIODevice &device, BandSink &sink);

// Which inputs an analysis offers to a band decoder, and the decoder: by
// default the ones above. Tests stand Qt's own reader, or a decoder that
// fails on purpose, in their place; with no decoder every input is decoded
// whole by Qt's reader.
struct BandDecoding
{
    std::function<bool(const QByteArray &decoder)> takes = hasBandDecoder;
    std::function<bool(const QByteArray &decoder, QIODevice &device, BandSink &sink)> decode = decodeInBands;

    bool takesInBands(const QByteArray &decoder) const { return decode && takes && takes(decoder); }
};

// Every input decoded whole by Qt's reader.
inline BandDecoding wholeImagesOnly()
{
    return BandDecoding{nullptr, nullptr};
}
