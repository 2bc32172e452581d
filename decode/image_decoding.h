#pragma once

#include <QImage>
#include <QImageReader>

#include "decode/input_decoding.h"

// The widest format the accepted decoders produce: TIFF's 32-bit float RGBA.
constexpr quint64 kWidestDecodedPixelBytes = 16;

// Enough for the widest decoded image at the pixel budget, so the budget,
// not the reader's own limit, decides what decodes; and no more, so that no
// decoder can allocate past it.
constexpr int kDecodeAllocationLimitMiB =
    int((kPixelBudget * kWidestDecodedPixelBytes + (quint64(1) << 20) - 1) >> 20);

// Prepares a reader for the tool's decode: the format is recognised from the
// content, EXIF orientation is applied, and the allocation limit is raised.
void configureReader(QImageReader &reader);

// Decodes the first image of the reader into image. When the reader can tell
// the size and format beforehand, it decodes into a zeroed image of that size
// and format, so rows a decoder leaves unwritten read as 0; a large image
// lives in a block that asks the kernel for huge pages, which halves the cost
// of faulting it in. The decoded values are the same either way.
bool decodeImage(QImageReader &reader, QImage &image);
