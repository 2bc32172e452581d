#pragma once

#include "decode/band_sink.h"

#include <QIODevice>

// Decodes the non-interlaced PNG read from device (from its current position) into sink, with exactly
// the pixels, format and colour table Qt's PNG reader gives: libpng is set up with the same
// transformations in the same order, and the few changes Qt makes to the decoded rows are made to
// each band (palette indices past the palette read 0, and bytes libpng leaves unwritten read 0, as in
// the zeroed image the whole-image decode fills).
//
// True only when every row was delivered and the end of the file was read as Qt's reader reads it,
// so that Qt's read would have succeeded with the same pixels. False for an interlaced PNG (whose
// rows arrive in passes over the whole image), for a file Qt would fail on, and whenever the sink
// declines; the device is then left wherever the decode stopped.
bool decodePngBands(QIODevice &device, BandSink &sink);
