#pragma once

#include <QByteArray>
#include <QString>

// File names on POSIX systems are byte strings, and not every one of them
// is valid UTF-8 (names from archives made on other systems often are not).
// A name is carried as a QString in which each byte that is not part of a
// valid UTF-8 sequence stands as the lone surrogate U+DC80..U+DCFF, so that
// encoding gives back exactly the bytes that were decoded. Valid UTF-8 reads
// as Qt reads it.
QString decodeFileNameArgument(const QByteArray &bytes);
QByteArray encodeFileName(const QString &name);

// The length of the well-formed UTF-8 sequence that starts at bytes[at]
// (1 to 4), or 0 when none does: overlong forms, surrogates and code points
// above U+10FFFF are not well-formed.
int utf8SequenceLength(const QByteArray &bytes, qsizetype at);
