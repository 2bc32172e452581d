/*
 * Checks outputName against a table of raw paths and expected names, and the utf8SequenceLength it
 * relies on directly, at the limits of the valid ranges.
 */
#include "batch/output_names.h"

#include "common/native_file_name.h"

#include <gtest/gtest.h>

namespace {
struct NameCase
{
    const char *label;
    QByteArray path;
    QString name;
};

TEST(OutputNames, ValidUtf8IsKeptAndEveryOtherByteIsEscaped)
{
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // \xbf directly before the a of a.png would read as one longer escape.
    const NameCase cases[] = {
        {"plain", "reel 1/frame 001.png", "reel 1/frame 001.png"},
        {"valid UTF-8 keeps its percent sign", "caf%E9 \xc3\xa9.png", QString::fromUtf8("caf%E9 \xc3\xa9.png")},
        {"Latin-1 byte", "caf\xe9.jpg", "caf%E9.jpg"},
        {"percent in an invalid name", "100%\xff.png", "100%25%FF.png"},
        {"valid sequence beside an invalid byte", "\xc3\xa9\xe9/x.png", QString::fromUtf8("\xc3\xa9%E9/x.png")},
        {"overlong slash", "a\xc0\xaf.png", "a%C0%AF.png"},
        {"overlong three-byte form", "\xe0\x80\xaf.png", "%E0%80%AF.png"},
        {"surrogate", "\xed\xa0\x80.png", "%ED%A0%80.png"},
        {"past U+10FFFF", "\xf4\x90\x80\x80.png", "%F4%90%80%80.png"},
        {"cut-short sequence at the end", "x.png\xe2\x82", "x.png%E2%82"},
        {"four-byte sequence kept", "\xf0\x9f\x8e\x9e\xff.png", QString::fromUtf8("\xf0\x9f\x8e\x9e%FF.png")},
        {"U+FEFF first, no byte order mark in a name", "\xef\xbb\xbf" "a.png", QString(QChar(0xFEFF)) + "a.png"},
        {"U+FEFF first in an invalid name", "\xef\xbb\xbf\xff.png", QString(QChar(0xFEFF)) + "%FF.png"},
        {"U+FEFF inside", "a/\xef\xbb\xbf" "b.png", QString("a/") + QChar(0xFEFF) + "b.png"},
    };
    for (const NameCase &c : cases)
        EXPECT_EQ(outputName(c.path), c.name) << c.label;
}

TEST(OutputNames, SequenceLengthsAtTheEdgesOfEachRange)
{
    // A length of 0 means that no valid sequence starts there. The cases stand in pairs around a
    // limit: e0 9f 80 is overlong while e0 a0 80 is U+0800, and f4 8f bf bf is U+10FFFF while f4
    // 90 80 80 lies past it. The last two are a sequence cut short and one whose second byte is no
    // continuation byte.
    const struct
    {
        QByteArray bytes;
        int length;
    } cases[] = {
        {"\x7f", 1}, {"\x80", 0}, {"\xc1\xbf", 0}, {"\xc2\x80", 2}, {"\xdf\xbf", 2}, {"\xe0\x9f\x80", 0},
        {"\xe0\xa0\x80", 3}, {"\xed\x9f\xbf", 3}, {"\xed\xa0\x80", 0}, {"\xef\xbf\xbf", 3}, {"\xf0\x8f\x80\x80", 0},
        {"\xf0\x90\x80\x80", 4}, {"\xf4\x8f\xbf\xbf", 4}, {"\xf4\x90\x80\x80", 0}, {"\xf5\x80\x80\x80", 0},
        {"\xe2\x82", 0}, {"\xe2\x28\xa1", 0},
    };
    // Shown as hex on failure, since many of these bytes are not printable text.
    for (const auto &c : cases)
        EXPECT_EQ(utf8SequenceLength(c.bytes, 0), c.length) << c.bytes.toHex().constData();
}
} // namespace
