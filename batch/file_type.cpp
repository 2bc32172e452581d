/*
 * Names a file's type by asking a fixed table of tests in order about its first bytes; the first
 * that holds wins, and only then come plain text and the unknown answer. Most tests compare
 * leading bytes with a signature, while SVG and plain text share one UTF-8 scan. Whether the bytes
 * are the entire file is passed down to that scan, where it decides about a character cut at the
 * end.
 */
#include "batch/file_type.h"

#include "common/image_formats.h"

namespace {

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The range the second byte of a multi-byte sequence must lie in, which
// rules out overlong forms, surrogates and code points above U+10FFFF;
// {0, 0} for a byte that cannot start a sequence.
struct Lead
{
    int length;
    unsigned char low, high;
};

// Only the second byte's range depends on the lead byte. E0 80 AF, an overlong slash, fails
// because 80 lies below A0, and ED A0 80, a surrogate, because A0 lies above 9F.
Lead leadOf(unsigned char byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return {2, 0x80, 0xBF};
    if (byte == 0xE0)
        return {3, 0xA0, 0xBF};
    if (byte == 0xED)
        return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF)
        return {3, 0x80, 0xBF};
    if (byte == 0xF0)
        return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3)
        return {4, 0x80, 0xBF};
    if (byte == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

bool isAllowedControl(unsigned char byte)
{
    return byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f';
}

bool isText(const QByteArray &bytes, bool whole)
{
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            if ((byte < 0x20 && !isAllowedControl(byte)) || byte == 0x7F)
                return false;
            ++i;
            continue;
        }
        const Lead lead = leadOf(byte);
        if (lead.length == 0)
            return false;
        for (int k = 1; k < lead.length; ++k) {
            if (i + k >= size)
                return !whole; // cut by the end of what was read
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            const bool inRange = k == 1 ? next >= lead.low && next <= lead.high : next >= 0x80 && next <= 0xBF;
            if (!inRange)
                return false;
        }
        // U+0080..U+009F, the C1 controls, are C2 80 .. C2 9F.
        if (byte == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F)
            return false;
        // The continuation bytes just checked are skipped too, so one met at the top of the loop
        // is a stray and leadOf refuses it.
        i += lead.length;
    }
    return true;
}

// Where the markup that starts at `at` ends (just past it), or -1 when it
// does not end within the bytes.
qsizetype pastDoctype(const QByteArray &bytes, qsizetype at)
{
    // An internal subset holds '>' of its own, so one ends the DOCTYPE only outside quotes and
    // brackets. In [ <!ENTITY a "<b>"> ]> the first '>' is quoted, the second stands at depth 1,
    // and the last, at depth 0, ends it.
    int depth = 0;
    char quote = 0;
    for (qsizetype i = at; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (c == '>' && depth <= 0) {
            return i + 1;
        }
    }
    return -1;
}

qsizetype pastTerminator(const QByteArray &bytes, qsizetype from, const char *terminator)
{
    const qsizetype at = bytes.indexOf(terminator, from);
    return at < 0 ? -1 : at + qsizetype(qstrlen(terminator));
}

bool opensSvg(const QByteArray &bytes)
{
    // Skipping starts past a byte order mark. An unclosed comment, instruction or DOCTYPE sets the
    // position to -1, which ends the loop and refuses the bytes below.
    qsizetype at = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at >= 0 && at < bytes.size()) {
        if (isAsciiSpace(bytes[at]))
            ++at;
        else if (bytes.mid(at, 2) == "<?")
            at = pastTerminator(bytes, at + 2, "?>");
        else if (bytes.mid(at, 4) == "<!--")
            at = pastTerminator(bytes, at + 4, "-->");
        else if (bytes.mid(at, 9) == "<!DOCTYPE")
            at = pastDoctype(bytes, at + 9);
        else
            break;
    }
    // The byte after the name must be there to tell <svg from <svgx, so bytes that end right after
    // <svg are refused.
    if (at < 0 || bytes.mid(at, 4) != "<svg" || at + 4 >= bytes.size())
        return false;
    const char after = bytes[at + 4];
    return isAsciiSpace(after) || after == '>' || after == '/';
}

// The length is passed because some signatures, such as that of ICO, hold zero bytes, where a C
// string would end.
bool startsWith(const QByteArray &bytes, const char *magic, qsizetype length)
{
    return bytes.startsWith(QByteArray::fromRawData(magic, length));
}

bool isPng(const QByteArray &bytes, bool)
{
    return startsWith(bytes, "\x89PNG\r\n\x1a\n", 8);
}

bool isJpeg(const QByteArray &bytes, bool)
{
    return startsWith(bytes, "\xFF\xD8\xFF", 3);
}

bool isBmp(const QByteArray &bytes, bool)
{
    return startsWith(bytes, "BM", 2);
}

bool isWebp(const QByteArray &bytes, bool)
{
    // On a short head mid() gives fewer than four bytes, so the comparison fails without reading
    // past the end.
    return startsWith(bytes, "RIFF", 4) && bytes.mid(8, 4) == "WEBP";
}

bool isTiff(const QByteArray &bytes, bool)
{
    return startsWith(bytes, "II*\0", 4) || startsWith(bytes, "MM\0*", 4) || startsWith(bytes, "II+\0", 4) ||
           startsWith(bytes, "MM\0+", 4);
}

bool isGif(const QByteArray &bytes, bool)
{
    return startsWith(bytes, "GIF87a", 6) || startsWith(bytes, "GIF89a", 6);
}

bool isNetpbm(const QByteArray &bytes, bool)
{
    return bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' && isAsciiSpace(bytes[2]);
}

bool isIco(const QByteArray &bytes, bool)
{
    return startsWith(bytes, "\0\0\1\0", 4);
}

bool isSvg(const QByteArray &bytes, bool whole)
{
    return !bytes.isEmpty() && isText(bytes, whole) && opensSvg(bytes);
}

struct FormatTest
{
    ImageFormatKind kind;
    bool (*holds)(const QByteArray &bytes, bool whole);
};

// In the order they are asked: the signatures before SVG, whose text may
// start with one of them ("BM").
const FormatTest kFormatTests[] = {
    {ImageFormatKind::Png, isPng},
    {ImageFormatKind::Jpeg, isJpeg},
    {ImageFormatKind::Bmp, isBmp},
    {ImageFormatKind::Webp, isWebp},
    {ImageFormatKind::Tiff, isTiff},
    {ImageFormatKind::Gif, isGif},
    {ImageFormatKind::Netpbm, isNetpbm},
    {ImageFormatKind::Ico, isIco},
    {ImageFormatKind::Svg, isSvg},
};

} // namespace

const QStringList &fileTypeNames()
{
    static const QStringList names = [] {
        QStringList types = {QStringLiteral("empty")};
        for (const ImageFormat &format : imageFormats())
            types.append(format.typeName);
        return types + QStringList{QStringLiteral("text"), QStringLiteral("unknown")};
    }();
    return names;
}

QString sniffFileType(const QByteArray &head, bool whole)
{
    const QByteArray bytes = head.left(kSniffLength);
    // A head longer than the limit no longer counts as whole once cut. 4095 letters and a
    // three-byte character make 4098 bytes; the cut leaves only the character's first byte, which
    // is then allowed, and the answer is text.
    whole = whole && head.size() <= kSniffLength;
    if (bytes.isEmpty() && whole)
        return QStringLiteral("empty");
    for (const FormatTest &test : kFormatTests) {
        if (test.holds(bytes, whole))
            return imageFormat(test.kind).typeName;
    }
    // isText accepts zero bytes, so an empty head of a file that is not whole is kept out here and
    // becomes unknown.
    if (!bytes.isEmpty() && isText(bytes, whole))
        return QStringLiteral("text");
    return QStringLiteral("unknown");
}
