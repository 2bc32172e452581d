/*
 * Checks the sniffer with two tables of byte strings: one goes through signatures, near misses,
 * broken UTF-8 and cuts at the sniffing limit, the other through the image formats. Both also
 * compare what their cases cover with the lists the program keeps, so a type or format added there
 * without a case here fails. No file is read; the bytes are given directly.
 */
#include "batch/file_type.h"

#include "common/image_formats.h"

#include <gtest/gtest.h>

namespace {
// Takes the size because a QByteArray made from a literal alone ends at the first NUL, and many
// signatures hold one.
QByteArray bytes(const char *data, qsizetype size)
{
    return QByteArray(data, size);
}

// A near miss falls to text or unknown by what its bytes are: GIF90a is printable and so text,
// while a PNG signature with a wrong last byte starts with 89, which cannot begin a UTF-8
// sequence, and so is unknown.
TEST(FileType, FirstBytesTellTheType)
{
    // Eight signature bytes, four of chunk length and the four letters IHDR make 16.
    const QByteArray png = bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // Also used behind 4096 spaces, where the sniffer sees only the spaces and answers text.
    const QByteArray svgBody = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    // The limit is tried on both sides. 4095 letters and E2 fill exactly 4096 bytes, so the file
    // stays whole and the cut character makes it unknown; with 82 AC added the head is over the
    // limit, counts as cut and is text.
    const struct
    {
        const char *label;
        QByteArray head;
        // Matters for cut characters and for no bytes at all: "euro " followed by E2 82 is unknown
        // as a whole file, but text as the start of a longer one.
        bool whole;
        const char *type;
    } cases[] = {
        {"nothing", "", true, "empty"},
        {"png", png, true, "png"},
        {"png signature alone", png.left(8), true, "png"},
        {"png signature cut short", png.left(7), true, "unknown"},
        {"png with a changed byte", bytes("\x89PNG\r\n\x1a\r", 8), true, "unknown"},
        {"jpeg", bytes("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), true, "jpeg"},
        {"jpeg cut to two bytes", bytes("\xFF\xD8", 2), true, "unknown"},
        {"bmp", "BM\x36\x00", true, "bmp"},
        {"webp", bytes("RIFF\x24\0\0\0WEBPVP8 ", 16), true, "webp"},
        {"riff of another kind", bytes("RIFF\x24\0\0\0WAVEfmt ", 16), true, "unknown"},
        {"riff cut before its kind", bytes("RIFF\x24\0\0\0WEB", 11), true, "unknown"},
        {"tiff, Intel", bytes("II*\0\x08\0\0\0", 8), true, "tiff"},
        {"tiff, Motorola", bytes("MM\0*\0\0\0\x08", 8), true, "tiff"},
        {"BigTIFF, Intel", bytes("II+\0\x08\0\0\0", 8), true, "tiff"},
        {"BigTIFF, Motorola", bytes("MM\0+\0\x08\0\0", 8), true, "tiff"},
        {"gif 87a", "GIF87a\x01\0", true, "gif"},
        {"gif 89a", "GIF89a\x01\0", true, "gif"},
        {"gif of no version", "GIF90a", true, "text"},
        {"ppm", "P6\n3 2\n255\n", true, "ppm"},
        {"pbm, space", "P1 1 1 0", true, "ppm"},
        {"pam", "P7\nWIDTH 1\n", true, "ppm"},
        {"P8 is no netpbm", "P8\n1 1\n", true, "text"},
        {"P6 without white space", "P6x", true, "text"},
        {"P6 alone", "P6", true, "text"},
        {"ico", bytes("\0\0\1\0\1\0\x10\x10", 8), true, "ico"},
        {"cursor is no ico", bytes("\0\0\2\0\1\0", 6), true, "unknown"},
        {"svg", svgBody, true, "svg"},
        {"svg after BOM, declaration, comment and DOCTYPE",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a <svg> in a comment -->\n"
         "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
         "<svg width=\"1\"></svg>",
         true, "svg"},
        {"svg after a DOCTYPE with an internal subset", "<!DOCTYPE svg [ <!ENTITY a \"<b>\"> ]>\r\n\t<svg>", true, "svg"},
        {"svg element name runs on", "<svgx/>", true, "text"},
        {"svg behind another element", "<html><svg/></html>", true, "text"},
        {"svg in a comment only", "<!-- <svg/> -->", true, "text"},
        {"svg behind an unclosed comment", "<!-- <svg/>", true, "text"},
        {"svg beyond the first 4 KiB", QByteArray(kSniffLength, ' ') + svgBody, false, "text"},
        {"svg upper case", "<SVG/>", true, "text"},
        {"plain text", "a note\r\n\tindented\fform feed\n", true, "text"},
        {"text with a BOM and non-ASCII", "\xEF\xBB\xBFna\xC3\xAFve \xE2\x82\xAC \xF0\x9F\x98\x80", true, "text"},
        {"text with NUL", bytes("a\0b", 3), true, "unknown"},
        {"text with ESC", "a\x1b[31mred", true, "unknown"},
        {"text with DEL", "a\x7f", true, "unknown"},
        {"text with a C1 control", "a\xC2\x85 next line", true, "unknown"},
        {"text with U+00A0", "a\xC2\xA0" "b", true, "text"},
        {"Latin-1, not UTF-8", "caf\xE9 au lait", true, "unknown"},
        {"overlong slash", "a\xC0\xAF", true, "unknown"},
        {"overlong three bytes", "a\xE0\x80\xAF", true, "unknown"},
        {"surrogate", "a\xED\xA0\x80", true, "unknown"},
        {"above U+10FFFF", "a\xF4\x90\x80\x80", true, "unknown"},
        {"a lone continuation byte", "a\x80", true, "unknown"},
        {"a sequence cut by the end of the file", "euro \xE2\x82", true, "unknown"},
        {"a sequence cut by the end of what was read", "euro \xE2\x82", false, "text"},
        {"a cut sequence that was already wrong", "euro \xE2\x41", false, "unknown"},
        {"text of exactly 4 KiB ending in a cut sequence, whole",
         QByteArray(kSniffLength - 1, 'a') + "\xE2", true, "unknown"},
        {"text longer than 4 KiB cut mid-sequence", QByteArray(kSniffLength - 1, 'a') + "\xE2\x82\xAC", true, "text"},
        {"binary beyond the first 4 KiB", QByteArray(kSniffLength, 'a') + bytes("\0\1\2", 3), true, "text"},
        {"random binary", bytes("\x13\x37\xC0\xDE\xFF\x00", 6), true, "unknown"},
        {"first bytes of an unreadable rest", "", false, "unknown"},
    };
    // Collects the expected types, not the answers, so the comparison at the end judges the
    // table's coverage even when a case fails.
    QStringList seen;
    for (const auto &c : cases) {
        EXPECT_EQ(sniffFileType(c.head, c.whole), c.type) << c.label;
        seen.append(c.type);
    }
    // Each type is told by some case, and names no other than these.
    seen.removeDuplicates();
    // The cases and the list come in different orders, so both are sorted before they are
    // compared.
    seen.sort();
    // A copy to sort, since the function returns a const reference to its one shared list.
    QStringList names = fileTypeNames();
    names.sort();
    EXPECT_EQ(seen, names);
}
// A file of each format of the list is given that row's type, and every
// type the list names is one a file can be given.
TEST(FileType, EachFormatIsNamedByItsRow)
{
    const struct
    {
        ImageFormatKind kind;
        QByteArray head;
    } cases[] = {
        {ImageFormatKind::Png, bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {ImageFormatKind::Jpeg, bytes("\xFF\xD8\xFF\xDB\0\x43", 6)},
        {ImageFormatKind::Bmp, "BM\x36\x00"},
        {ImageFormatKind::Webp, bytes("RIFF\x24\0\0\0WEBPVP8L", 16)},
        {ImageFormatKind::Tiff, bytes("MM\0*\0\0\0\x08", 8)},
        {ImageFormatKind::Gif, "GIF89a\x01\0"},
        {ImageFormatKind::Netpbm, "P5\n3 2\n255\n"},
        {ImageFormatKind::Ico, bytes("\0\0\1\0\1\0\x10\x10", 8)},
        {ImageFormatKind::Svg, "<?xml version=\"1.0\"?>\n<svg/>"},
    };
    QList<ImageFormatKind> told;
    for (const auto &c : cases) {
        // The expected name is looked up in the format's row, so this test holds no type name of
        // its own.
        const QString type = imageFormat(c.kind).typeName;
        EXPECT_EQ(sniffFileType(c.head, true), type) << type.toStdString();
        EXPECT_TRUE(fileTypeNames().contains(type)) << type.toStdString();
        told.append(c.kind);
    }
    // Catches a format that was added to the list without a row in the table above.
    for (const ImageFormat &format : imageFormats())
        EXPECT_TRUE(told.contains(format.kind)) << "no case of " << format.typeName.toStdString();
}
} // namespace
