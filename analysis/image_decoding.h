#pragma once

#include <QImage>
#include <QImageReader>

// Enough for the widest decoded format (16 bytes a pixel) at the pixel
// budget, so the budget, not the reader's own limit, decides what decodes.
constexpr int kDecodeAllocationLimitMiB = 1600;

constexpr quint64 kPixelBudget = 100000000;

// Prepares a reader for the tool's decode: the format is recognised from the
// content, EXIF orientation is applied, and the allocation limit is raised.
void configureReader(QImageReader &reader);

// Decodes the first image of the reader into image. When the reader can tell
// the size and format beforehand, it decodes into a zeroed image of that size
// and format, so rows a decoder leaves unwritten read as 0; a large image
// lives in a block that asks the kernel for huge pages, which halves the cost
// of faulting it in. The decoded values are the same either way.
bool decodeImage(QImageReader &reader, QImage &image);
