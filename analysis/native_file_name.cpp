/*
 * Carries file name bytes that are not UTF-8 through QString and back. Decoding keeps well-formed
 * sequences as text and turns any other byte into a lone low surrogate, and encoding recognises
 * those units and restores the bytes.
 */
#include "analysis/native_file_name.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// Length of the well-formed UTF-8 sequence at bytes[i], or 0 when there is
// none there (Unicode's table of well-formed byte sequences: no overlong
// forms, no surrogates, nothing above U+10FFFF).
int sequenceLength(const QByteArray &bytes, qsizetype i)
{
    const auto at = [&bytes](qsizetype k) { return uchar(bytes.at(k)); };
    const qsizetype left = bytes.size() - i;
    const uchar b0 = at(i);
    const auto continuation = [&](qsizetype k, uchar low, uchar high) {
        return k < bytes.size() && at(k) >= low && at(k) <= high;
    };
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return left >= 2 && continuation(i + 1, 0x80, 0xBF) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        // E0 needs a second byte from A0 to exclude overlong forms; ED needs one up to 9F to
        // exclude surrogates.
        const uchar low = b0 == 0xE0 ? 0xA0 : 0x80;
        const uchar high = b0 == 0xED ? 0x9F : 0xBF;
        return continuation(i + 1, low, high) && continuation(i + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const uchar low = b0 == 0xF0 ? 0x90 : 0x80;
        const uchar high = b0 == 0xF4 ? 0x8F : 0xBF;
        return continuation(i + 1, low, high) && continuation(i + 2, 0x80, 0xBF)
                       && continuation(i + 3, 0x80, 0xBF)
                   ? 4
                   : 0;
    }
    return 0;
}

} // namespace

QString decodeFileNameArgument(const QByteArray &bytes)
{
    QString name;
    name.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const int length = sequenceLength(bytes, i);
        if (length == 0) {
            // ASCII has length 1, so bytes here are 0x80 or above: 0xFF becomes 0xDCFF.
            name += QChar(char16_t(kEscapeBase + uchar(bytes.at(i))));
            ++i;
            continue;
        }
        name += QString::fromUtf8(bytes.constData() + i, length);
        i += length;
    }
    return name;
}

QByteArray encodeFileName(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype runStart = 0;
    // Text between escapes is converted as one run, which keeps surrogate pairs whole.
    const auto flushRun = [&](qsizetype end) {
        if (end > runStart)
            bytes += QStringView(name).mid(runStart, end - runStart).toUtf8();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name.at(i).unicode();
        // U+1F480 is D83D DC80: its low half lies in the escape range, but after a high surrogate
        // it is text.
        const bool pairsWithPrevious = i > 0 && name.at(i - 1).isHighSurrogate();
        if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF && !pairsWithPrevious) {
            flushRun(i);
            bytes += char(unit - kEscapeBase);
            runStart = i + 1;
        }
    }
    flushRun(name.size());
    return bytes;
}
