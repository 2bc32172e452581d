/*
 * Turns the raw bytes of a path into a text name by one of two routes: a path that is valid UTF-8
 * throughout is decoded as it stands, and any other is rebuilt sequence by sequence with escapes
 * before the same decoding.
 */
#include "batch/output_names.h"

#include "common/native_file_name.h"

namespace {

bool isValidUtf8(const QByteArray &bytes)
{
    for (qsizetype at = 0; at < bytes.size();) {
        const int length = utf8SequenceLength(bytes, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

} // namespace

QString outputName(const QByteArray &relativePath)
{
    if (isValidUtf8(relativePath))
        return decodeFileNameArgument(relativePath);
    QByteArray name;
    for (qsizetype at = 0; at < relativePath.size();) {
        const int length = utf8SequenceLength(relativePath, at);
        // The % is escaped too, so that a literal %FF in such a path becomes %25FF and stays apart
        // from the %FF that a byte 0xFF gives.
        if (length == 0 || relativePath[at] == '%') {
            name += '%';
            name += QByteArray(1, relativePath[at]).toHex().toUpper();
            at += 1;
        } else {
            name += relativePath.mid(at, length);
            at += length;
        }
    }
    return decodeFileNameArgument(name); // valid UTF-8 by now, U+FEFF kept
}
