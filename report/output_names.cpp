/*
 * Makes a text name for an output directory from the raw bytes of an image's relative path.
 * outputName keeps a path that is valid UTF-8 as it is, and otherwise walks it sequence by
 * sequence, writing the bytes that fit no sequence as percent escapes. Both the check and the walk
 * rest on utf8SequenceLength, where 0 means that no valid sequence starts at that byte.
 */
#include "report/output_names.h"

namespace {
bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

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

// The position must lie inside the bytes, as the lead byte is read before any length check.
int utf8SequenceLength(const QByteArray &bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    int length = 0;
    // The range of the second byte is narrower than a plain continuation
    // byte after E0, ED, F0 and F4: that is what excludes overlong forms,
    // surrogates and code points past U+10FFFF.
    unsigned char secondLow = 0x80, secondHigh = 0xBF;
    if (lead < 0x80)
        return 1;
    // C0 and C1 are left out because they could only start overlong forms; they end in the last
    // branch, as do stray continuation bytes and F5 upwards.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            secondLow = 0xA0;
        if (lead == 0xED)
            secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            secondLow = 0x90;
        if (lead == 0xF4)
            secondHigh = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below, which would otherwise pass the end when a sequence is cut
    // short.
    if (at + length > bytes.size())
        return 0;
    if (byte(at + 1) < secondLow || byte(at + 1) > secondHigh)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (!isContinuation(byte(at + i)))
            return 0;
    }
    return length;
}

QString outputName(const QByteArray &relativePath)
{
    if (isValidUtf8(relativePath))
        return QString::fromUtf8(relativePath);
    QByteArray name;
    for (qsizetype at = 0; at < relativePath.size();) {
        const int length = utf8SequenceLength(relativePath, at);
        // Once a path needs escapes, its own percent signs are escaped too: the bytes of "a%"
        // followed by FF become "a%25%FF". A valid path such as "50%.png" never gets here.
        if (length == 0 || relativePath[at] == '%') {
            name += '%';
            name += QByteArray(1, relativePath[at]).toHex().toUpper();
            at += 1;
        } else {
            name += relativePath.mid(at, length);
            at += length;
        }
    }
    return QString::fromUtf8(name);
}
