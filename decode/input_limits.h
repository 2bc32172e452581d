#pragma once

#include <QByteArray>
#include <QtGlobal>

// Each scan of a progressive JPEG is a pass over the whole picture, and a
// file can repeat one of a few hundred bytes any number of times. Real
// encoders write at most a few dozen; libjpeg-turbo's own fuzz targets stop
// at 500.
constexpr int kMaxJpegScans = 500;

// The scans of JPEG data as a decoder meets them, up to its end of image
// marker: start-of-scan markers, not the bytes 0xFF 0xDA wherever they stand
// (inside a comment, an Exif thumbnail or data after the image). Counting
// stops once past kMaxJpegScans.
int jpegScanCount(const uchar *bytes, qint64 size);

// How many bytes of a RIFF file its header says it holds (the stated chunk
// size plus the 8 bytes of the header, and a pad byte for an odd size),
// at most fileSize; fileSize when header is not a RIFF header.
qint64 statedRiffExtent(const QByteArray &header, qint64 fileSize);

// True when a chunk of a PNG before its first image data states a length
// that runs past the end of the file. Reading the header, libpng reads every
// chunk up to the image data and allocates what a text or profile chunk
// states before it finds the data missing, so such a file costs gigabytes
// and seconds only to fail as a file without a usable header.
bool pngHeaderChunkRunsPastEnd(const uchar *bytes, qint64 size);
