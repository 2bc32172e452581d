#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What kind of file an image is, from its first bytes alone, so that a
// problem report can say what the file really holds ("gif under .png",
// "empty file", "text under .jpg") whatever its name claims.

// How many of a file's first bytes the type is told from.
constexpr qsizetype kSniffLength = 4096;

// The type names: "empty", the types of the image formats
// (common/image_formats.h: "png", "jpeg", "bmp", "webp", "tiff", "gif",
// "ppm", "ico", "svg"), "text", "unknown".
const QStringList &fileTypeNames();

// The type of a file from `head`, its first bytes (at most kSniffLength are
// looked at); `whole` says that head is the entire file. Checked in this
// order:
//   empty   no bytes at all (whole)
//   png     89 50 4E 47 0D 0A 1A 0A
//   jpeg    FF D8 FF
//   bmp     "BM"
//   webp    "RIFF" at 0 and "WEBP" at 8
//   tiff    "II*\0", "MM\0*", and BigTIFF's "II+\0", "MM\0+"
//   gif     "GIF87a", "GIF89a"
//   ppm     any netpbm file: "P1" to "P7" and then a space, tab, CR, LF, VT or FF
//   ico     00 00 01 00
//   svg     text (below) that, after an optional UTF-8 byte order mark, white
//           space, an XML declaration or other processing instructions,
//           comments and a DOCTYPE (with its internal subset), opens an
//           <svg element ("<svg" then white space, '>' or '/')
//   text    valid UTF-8 (no overlong form, surrogate or code point above
//           U+10FFFF) without control characters other than tab, LF, CR and
//           FF (DEL and U+0080..U+009F are controls too); a sequence cut by
//           the end of head is allowed only when head is not the whole file
//   unknown anything else
// Every check looks at the first kSniffLength bytes only.
QString sniffFileType(const QByteArray &head, bool whole);
