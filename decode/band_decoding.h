#pragma once

#include "decode/band_sink.h"

#include <QByteArray>
#include <QIODevice>

// True for the decoders ("jpeg", "png", "webp") that have a band decoder.
bool hasBandDecoder(const QByteArray &decoder);

// Decodes the input read from device (from its start) with the named
// decoder into sink, a band of rows at a time, where a band decoder exists
// for it: JPEG, PNG that is not interlaced, and still WebP. True only when every row was
// delivered exactly as Qt's reader would decode it; false for any other
// input, or when the sink stopped the decode.
bool decodeInBands(const QByteArray &decoder, QIODevice &device, BandSink &sink);
