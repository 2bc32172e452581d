#pragma once

#include <QByteArray>
#include <QString>

// The name of an image's output directory below the output tree, from the
// image's path below the input tree (raw bytes, as the file system holds it).
// A valid UTF-8 path is its own name. In any other path each byte that is not
// part of a valid UTF-8 sequence becomes %XX (two upper-case hex digits) and
// each % becomes %25, so the name can be shown, typed and written into UTF-8
// documents, and two such paths never share a name.
QString outputName(const QByteArray &relativePath);

