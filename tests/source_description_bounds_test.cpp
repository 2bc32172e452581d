#include "decode/source_description.h"
#include "tests/support/image_tools.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <random>

// What describeSource makes of files cut short, of garbage behind a format's
// signature, of profiles that do not read, and of headers past its budget:
// an empty description or one of the file's own, never a crash, and the
// device back at its start.

namespace {

const QByteArray kDecoders[] = {"png", "jpeg", "tiff", "webp", "bmp"};

SourceDescription describeBytes(const QByteArray &bytes, const QByteArray &decoder, qint64 startAt = 0)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(startAt);
    const SourceDescription description = describeSource(buffer, decoder);
    EXPECT_EQ(buffer.pos(), 0) << "the device is left at its start";
    return description;
}

bool isEmpty(const SourceDescription &d)
{
    return d.format.isEmpty() && d.bitsPerChannel == 0 && !d.floatSamples && d.channels.isEmpty() && !d.hasProfile &&
           d.profileDescription.isEmpty() && !d.profileIsSrgb && d.orientation == 1;
}

bool same(const SourceDescription &a, const SourceDescription &b)
{
    return a.format == b.format && a.bitsPerChannel == b.bitsPerChannel && a.floatSamples == b.floatSamples &&
           a.channels == b.channels && a.hasProfile == b.hasProfile && a.profileDescription == b.profileDescription &&
           a.profileIsSrgb == b.profileIsSrgb && a.orientation == b.orientation;
}

// Whatever it read, a description within the fields' own ranges.
void expectWellFormed(const SourceDescription &d, const QByteArray &decoder)
{
    if (d.format.isEmpty()) {
        EXPECT_TRUE(isEmpty(d));
        return;
    }
    EXPECT_EQ(d.format, QString::fromLatin1(decoder));
    EXPECT_GE(d.orientation, 1);
    EXPECT_LE(d.orientation, 8);
    if (!d.hasProfile) {
        EXPECT_TRUE(d.profileDescription.isEmpty());
        EXPECT_FALSE(d.profileIsSrgb.has_value());
    }
}

class TaggedFiles : public ::testing::Test
{
protected:
    // An image of the format with an sRGB profile and an EXIF orientation
    // of 6 where the format has one, or with neither; its bytes.
    QByteArray made(const QString &name, bool tagged = true)
    {
        QStringList arguments = {"-size", "16x16", "gradient:red-blue", "-depth", "8"};
        if (tagged)
            arguments << "-profile" << kColordProfiles + "sRGB.icc";
        if (!runImageTool(dir.path(), "convert", arguments << name) ||
            (tagged && !name.endsWith(".bmp") &&
             !runImageTool(dir.path(), "exiftool", {"-q", "-overwrite_original", "-Orientation#=6", name}))) {
            ADD_FAILURE() << "could not make " << name.toStdString() << " (scripts/packages/test.txt lists the tools)";
            return {};
        }
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

// The headers read stop before the image data: a file cut anywhere before
// them is not described, one cut inside the image data just as the whole
// file is. Every cut of every format, whatever it gives, is well formed.
TEST_F(TaggedFiles, CutsShortGiveNoDescriptionOrTheWholeFilesOwn)
{
    const struct
    {
        const char *name;
        QByteArray decoder;
        QByteArray imageData; // where the image data starts
        int dataMarkerOffset;
    } formats[] = {
        {"tagged.png", "png", "IDAT", -4},
        {"tagged.jpg", "jpeg", "\xff\xda", 0},
        {"tagged.tif", "tiff", {}, 0},
        {"tagged.webp", "webp", {}, 0},
        {"tagged.bmp", "bmp", {}, 0},
    };
    for (const auto &format : formats) {
        SCOPED_TRACE(format.name);
        const QByteArray bytes = made(QString::fromLatin1(format.name));
        ASSERT_FALSE(bytes.isEmpty());
        const SourceDescription whole = describeBytes(bytes, format.decoder);
        ASSERT_EQ(whole.format, QString::fromLatin1(format.decoder));
        EXPECT_EQ(whole.profileIsSrgb, std::optional<bool>(true));
        EXPECT_EQ(whole.orientation, format.decoder == "bmp" ? 1 : 6);
        EXPECT_TRUE(same(describeBytes(bytes, format.decoder, 17), whole)) << "read from the start wherever the device is";
        qsizetype dataStart = -1;
        if (!format.imageData.isEmpty()) {
            dataStart = bytes.indexOf(format.imageData) + format.dataMarkerOffset;
            ASSERT_GT(dataStart, 0);
        }
        for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(cut);
            const SourceDescription d = describeBytes(bytes.left(cut), format.decoder);
            expectWellFormed(d, format.decoder);
            if (cut < 32 || (dataStart > 0 && cut < dataStart)) {
                EXPECT_TRUE(isEmpty(d));
            }
            if (dataStart > 0 && cut >= dataStart + 16) {
                EXPECT_TRUE(same(d, whole));
            }
        }
        for (const QByteArray &other : kDecoders) {
            if (other != format.decoder) {
                EXPECT_TRUE(isEmpty(describeBytes(bytes, other))) << "read as " << other.constData();
            }
        }
    }
}

QByteArray randomBytes(std::mt19937 &random, qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (char &b : bytes)
        b = char(random());
    return bytes;
}

TEST(SourceDescriptionBounds, GarbageBehindEachSignatureIsWellFormed)
{
    const struct
    {
        QByteArray decoder;
        QByteArray signature;
    } signatures[] = {
        {"png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16)},
        {"jpeg", "\xff\xd8\xff"},
        {"tiff", QByteArray("II*\0\x08\0\0\0", 8)},
        {"tiff", QByteArray("MM\0*\0\0\0\x08", 8)},
        {"webp", "RIFF\xff\xff\xff\x7fWEBPVP8X"},
        {"bmp", QByteArray("BM\0\0\0\0\0\0\0\0\0\0\0\0\x7c\0\0\0", 18)},
    };
    std::mt19937 random(20240105);
    for (const auto &s : signatures) {
        for (int i = 0; i < 200; ++i) {
            const QByteArray bytes = s.signature + randomBytes(random, qsizetype(random() % 2048));
            SCOPED_TRACE(testing::Message() << s.decoder.constData() << " #" << i);
            expectWellFormed(describeBytes(bytes, s.decoder), s.decoder);
        }
    }
}

// The chunks of a RIFF file after its 12-byte header, each whole with its
// header and pad byte.
QList<QByteArray> riffChunks(const QByteArray &riff)
{
    QList<QByteArray> chunks;
    for (qsizetype at = 12; at + 8 <= riff.size();) {
        const quint32 size = qFromLittleEndian<quint32>(riff.constData() + at + 4);
        const qsizetype whole = 8 + qsizetype(size) + (size & 1);
        chunks.append(riff.mid(at, whole));
        at += whole;
    }
    return chunks;
}

// The container's metadata chunks read wherever they stand after VP8X, as
// libwebp's demuxer takes them.
TEST_F(TaggedFiles, WebpMetadataBeforeTheFrameReadsAsAfterIt)
{
    const QByteArray webp = made("tagged.webp");
    ASSERT_FALSE(webp.isEmpty());
    QList<QByteArray> chunks = riffChunks(webp);
    ASSERT_EQ(chunks.size(), 4); // VP8X, ICCP, the frame, EXIF
    ASSERT_TRUE(chunks.at(3).startsWith("EXIF"));
    chunks.move(3, 1);
    const QByteArray reordered = webp.left(12) + chunks.join();
    ASSERT_EQ(reordered.size(), webp.size());
    const SourceDescription whole = describeBytes(webp, "webp");
    EXPECT_EQ(whole.orientation, 6);
    EXPECT_TRUE(same(describeBytes(reordered, "webp"), whole));
}

QByteArray jpegSegment(uchar marker, const QByteArray &payload)
{
    QByteArray segment("\xff");
    segment.append(char(marker));
    QByteArray length(2, '\0');
    qToBigEndian<quint16>(quint16(payload.size() + 2), length.data());
    return segment + length + payload;
}

QByteArray afterSoi(const QByteArray &jpeg, const QByteArray &segments)
{
    return jpeg.left(2) + segments + jpeg.mid(2);
}

// A profile that is there but does not read: hasProfile, and nothing more.
TEST_F(TaggedFiles, ProfilesThatDoNotReadAreThereWithoutDescriptionOrVerdict)
{
    const QByteArray jpeg = made("plain.jpg", false);
    const QByteArray bmp = made("tagged.bmp");
    ASSERT_FALSE(jpeg.isEmpty());
    ASSERT_FALSE(bmp.isEmpty());
    const QByteArray iccSignature("ICC_PROFILE\0", 12);
    const QByteArray garbage(3000, '\x5a');
    QByteArray bmpProfileBeyond = bmp;
    qToLittleEndian<quint32>(quint32(bmp.size()), bmpProfileBeyond.data() + 14 + 112);
    const struct
    {
        const char *name;
        QByteArray decoder;
        QByteArray bytes;
    } cases[] = {
        {"JPEG, one segment of garbage", "jpeg", afterSoi(jpeg, jpegSegment(0xe2, iccSignature + "\x01\x01" + garbage))},
        {"JPEG, segment 2 of 2 alone", "jpeg", afterSoi(jpeg, jpegSegment(0xe2, iccSignature + "\x02\x02" + garbage))},
        {"JPEG, two segments numbered 1", "jpeg",
         afterSoi(jpeg, jpegSegment(0xe2, iccSignature + "\x01\x02" + garbage) +
                            jpegSegment(0xe2, iccSignature + "\x01\x02" + garbage))},
        {"BMP, profile beyond the file", "bmp", bmpProfileBeyond},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SourceDescription d = describeBytes(c.bytes, c.decoder);
        EXPECT_EQ(d.format, QString::fromLatin1(c.decoder));
        EXPECT_TRUE(d.hasProfile);
        EXPECT_TRUE(d.profileDescription.isEmpty());
        EXPECT_FALSE(d.profileIsSrgb.has_value());
    }
}

// libjpeg keeps every APP1 segment it meets before the frame; the bytes the
// headers may be read from bound them, and a file past that is not
// described.
TEST_F(TaggedFiles, HeadersPastTheReadBudgetAreNotDescribed)
{
    const QByteArray jpeg = made("tagged.jpg");
    ASSERT_FALSE(jpeg.isEmpty());
    const QByteArray xmp = jpegSegment(0xe1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + QByteArray(65000, 'x'));
    EXPECT_EQ(describeBytes(afterSoi(jpeg, xmp.repeated(16)), "jpeg").orientation, 6);
    EXPECT_TRUE(isEmpty(describeBytes(afterSoi(jpeg, xmp.repeated(520)), "jpeg")));
}

} // namespace
