#include "common/native_file_name.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The code point of a well-formed sequence of the given length. Decoded by
// hand: Qt's UTF-8 decoder drops U+FEFF at the start of what it decodes as a
// byte order mark, but in a file name it is a character like any other.
char32_t codePointAt(const QByteArray &bytes, qsizetype at, int length)
{
    static constexpr uchar kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t point = uchar(bytes.at(at)) & kLeadBits[length];
    for (int i = 1; i < length; ++i)
        point = (point << 6) | (uchar(bytes.at(at + i)) & 0x3F);
    return point;
}

void appendCodePoint(QString &name, char32_t point)
{
    if (QChar::requiresSurrogates(point)) {
        name += QChar(QChar::highSurrogate(point));
        name += QChar(QChar::lowSurrogate(point));
    } else {
        name += QChar(char16_t(point));
    }
}

} // namespace

int utf8SequenceLength(const QByteArray &bytes, qsizetype at)
{
    const auto byte = [&bytes](qsizetype i) { return uchar(bytes.at(i)); };
    const uchar lead = byte(at);
    if (lead < 0x80)
        return 1;
    int length = 0;
    // After E0, ED, F0 and F4 the second byte's range is narrower than a
    // plain continuation byte's: that is what excludes overlong forms,
    // surrogates and code points past U+10FFFF.
    uchar secondLow = 0x80;
    uchar secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;
        secondHigh = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        secondLow = lead == 0xF0 ? 0x90 : 0x80;
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > bytes.size() || byte(at + 1) < secondLow || byte(at + 1) > secondHigh)
        return 0;
    for (int i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    return length;
}

QString decodeFileNameArgument(const QByteArray &bytes)
{
    QString name;
    name.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const int length = utf8SequenceLength(bytes, i);
        if (length == 0) {
            name += QChar(char16_t(kEscapeBase + uchar(bytes.at(i))));
            ++i;
            continue;
        }
        appendCodePoint(name, codePointAt(bytes, i, length));
        i += length;
    }
    return name;
}

QByteArray encodeFileName(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype runStart = 0;
    const auto flushRun = [&](qsizetype end) {
        if (end > runStart)
            bytes += QStringView(name).mid(runStart, end - runStart).toUtf8();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name.at(i).unicode();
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
