#pragma once

#include <QImage>

class BandSink;
class QIODevice;

// The format Qt's WebP reader decodes a still image into, from the first bytes of device (peeked at its
// start) as the reader reads the features: ARGB32 when the container states alpha, RGB32 otherwise.
// Invalid for an animation (composited on a canvas of its own) and for features the reader cannot read.
QImage::Format webpStatedFormat(QIODevice &device);

// Decodes the still WebP read from device (from its start; not sequential) into sink, with exactly the
// pixels, size and format Qt's WebP reader gives: the same container checks by libwebp's demuxer on the
// same bytes, the first frame's data decoded by libwebp to BGRA (ARGB on a big-endian machine) with
// the default options, into a buffer of the stride Qt's image has. The decode is libwebp's incremental
// one, given the data a piece at a time, so that each band is handed on as soon as its rows are done.
//
// Declines before the first band an animation (which Qt composites), a frame of another size than the
// file states, a lossy frame of more than one token partition (whose bounds the incremental decoder
// would fix from the data it has when it reads the frame header) or whose token data starts with 0xff
// (outside the arithmetic decoder's range, where its bits depend on how the data came in pieces), and
// a lossless frame whose header
// cannot be shown to have been read from bytes it holds. True only when every row was delivered and
// libwebp finished the decode with all the data, as the whole decode in Qt's reader would; false for a
// file Qt's reader fails on, and whenever the sink declines.
bool decodeWebpBands(QIODevice &device, BandSink &sink);
