#pragma once

#include <QByteArray>

// The orientation (tag 0x0112) of the first image directory of an EXIF
// block: its TIFF structure ("II*\0" or "MM\0*", then the directories), or
// the same behind the "Exif\0\0" that JPEG's APP1 segment starts with and
// that some writers put before a PNG eXIf or WebP EXIF chunk too. 1..8; 1
// where there is none, or a value outside 1..8, or the structure does not
// read. Reads only the first directory's entries, within the block.
int exifOrientation(const QByteArray &exif);
