/*
 * Builds small TIFF structures byte by byte and checks what exifOrientation reads from them.
 * exifBlock lays out a header and one directory in either byte order; the first test expects
 * orientations 1 to 8 back, and the second damages or alters a block and expects 1.
 */
#include "decode/exif_orientation.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// A directory entry takes 12 bytes: tag, type, count and a four-byte value field, of which a case
// sets only the first two.
struct Entry
{
    quint16 tag;
    quint16 type;
    quint32 count;
    quint16 value;
};

// A TIFF structure with one directory of the entries, after its header.
QByteArray exifBlock(bool bigEndian, const std::vector<Entry> &entries, qsizetype statedEntries = -1)
{
    QByteArray bytes(8, '\0');
    auto put16 = [&](qsizetype at, quint16 v) {
        bigEndian ? qToBigEndian(v, bytes.data() + at) : qToLittleEndian(v, bytes.data() + at);
    };
    auto put32 = [&](qsizetype at, quint32 v) {
        bigEndian ? qToBigEndian(v, bytes.data() + at) : qToLittleEndian(v, bytes.data() + at);
    };
    bytes.replace(0, 4, bigEndian ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4));
    put32(4, 8);
    // Entry count, 12 bytes an entry, then four for the next directory's offset: one entry makes
    // 26 bytes.
    bytes.resize(8 + 2 + qsizetype(entries.size()) * 12 + 4);
    const qsizetype at = 8;
    // A stated count of 0 or more replaces the true one, so a directory can claim 65535 entries
    // and hold one.
    put16(at, quint16(statedEntries < 0 ? qsizetype(entries.size()) : statedEntries));
    for (size_t i = 0; i < entries.size(); ++i) {
        const qsizetype e = at + 2 + qsizetype(i) * 12;
        put16(e, entries[i].tag);
        put16(e + 2, entries[i].type);
        put32(e + 4, entries[i].count);
        // resize leaves new bytes uninitialised, so the field is cleared before its first half is
        // set; a 6 typed LONG then still reads as 6 in little-endian order, and only its type is
        // wrong.
        put32(e + 8, 0);
        put16(e + 8, entries[i].value);
    }
    return bytes;
}

const Entry kWidth = {0x0100, 3, 1, 64};

TEST(ExifOrientation, ReadsEachOrientationInBothByteOrdersWithOrWithoutTheExifSignature)
{
    for (bool bigEndian : {false, true}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(testing::Message() << (bigEndian ? "MM " : "II ") << orientation);
            const QByteArray block = exifBlock(bigEndian, {kWidth, {0x0112, 3, 1, quint16(orientation)}});
            EXPECT_EQ(exifOrientation(block), orientation);
            // Offsets count from the byte order mark, so the directory offset stays 8 behind the
            // six-byte signature.
            EXPECT_EQ(exifOrientation(QByteArray("Exif\0\0", 6) + block), orientation);
        }
    }
}

TEST(ExifOrientation, FallsBackToOneForWhatIsNotAnOrientationOfOneOfTheEight)
{
    // Cut to 20 bytes, this block still holds its value at bytes 18 and 19, but not the whole
    // entry.
    const QByteArray six = exifBlock(false, {{0x0112, 3, 1, 6}});
    const struct
    {
        const char *name;
        QByteArray block;
    } cases[] = {
        {"none", exifBlock(false, {kWidth})},
        {"value 0", exifBlock(false, {{0x0112, 3, 1, 0}})},
        {"value 9", exifBlock(false, {{0x0112, 3, 1, 9}})},
        {"value 65535", exifBlock(true, {{0x0112, 3, 1, 65535}})},
        {"typed LONG", exifBlock(false, {{0x0112, 4, 1, 6}})},
        {"no value", exifBlock(false, {{0x0112, 3, 0, 6}})},
        {"two values", exifBlock(false, {{0x0112, 3, 2, 6}})},
        {"a directory beyond the block", QByteArray(six).replace(4, 4, QByteArray("\0\0\0\x40", 4))},
        {"more entries stated than held", exifBlock(false, {kWidth}, 65535)},
        {"cut inside the entry", six.left(8 + 2 + 10)},
        {"cut inside the header", six.left(7)},
        {"a foreign byte order mark", QByteArray("XX*\0", 4) + six.mid(4)},
        {"empty", QByteArray()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exifOrientation(c.block), 1) << c.name;
    // Uncut, the same block gives 6, so the cuts cause the fallback.
    EXPECT_EQ(exifOrientation(six), 6);
}

} // namespace
