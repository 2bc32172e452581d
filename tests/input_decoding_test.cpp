#include "decode/input_decoding.h"
#include "decode/input_limits.h"
#include "common/image_formats.h"
#include "common/native_file_name.h"
#include "result/result_document.h"

#include "test_support.h"
#include "tests/support/jpeg_cases.h"
#include "tests/support/whole_image.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(image) ? buffer.data() : QByteArray();
}

// The smallest GIF: one white pixel.
const QByteArray kTinyGif = QByteArray::fromHex("474946383961010001008000000000ffffff2c000000000100010000020244013b");

// An icon directory that states a 1 x 1 entry, holding a PNG of the given
// size: Qt's icon reader decodes the PNG whatever the directory says.
QByteArray iconHoldingPng(const QSize &size)
{
    const QByteArray png = encoded(solidImage(size.width(), size.height(), Qt::green), "PNG");
    QByteArray icon(22, '\0');
    uchar *d = reinterpret_cast<uchar *>(icon.data());
    qToLittleEndian<quint16>(1, d + 2); // type: icon
    qToLittleEndian<quint16>(1, d + 4); // one entry
    d[6] = 1;                           // width
    d[7] = 1;                           // height
    qToLittleEndian<quint16>(1, d + 10);
    qToLittleEndian<quint16>(32, d + 12);
    qToLittleEndian<quint32>(quint32(png.size()), d + 14);
    qToLittleEndian<quint32>(22, d + 18);
    return icon + png;
}

class InputDecoding : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = temp.filePath(name);
        EXPECT_TRUE(writeFileBytes(path, bytes));
        return path;
    }

    QTemporaryDir temp;
};

// Qt's reader picks a decoder from the content whatever the name, and has
// many; the tool decodes PNG, JPEG, BMP, WebP and TIFF only, under any of
// its suffixes. Every other format Qt could read is not an image to it.
TEST_F(InputDecoding, OnlyTheFiveAcceptedDecodersAreUsed)
{
    const QImage small = randomImage(13, 7, QImage::Format_RGB32, 5);
    struct Foreign
    {
        const char *what;
        QByteArray bytes;
    };
    const Foreign foreign[] = {
        {"icon", encoded(small, "ICO")},
        {"icon stating 1 x 1 around a 1500 x 1000 PNG", iconHoldingPng(QSize(1500, 1000))},
        {"GIF", kTinyGif},
        {"PPM", encoded(small, "PPM")},
        {"PGM", encoded(small, "PGM")},
        {"PBM", encoded(small, "PBM")},
        {"XPM", encoded(small, "XPM")},
        {"XBM", encoded(small, "XBM")},
        {"WBMP", encoded(small, "WBMP")},
    };
    const QStringList suffixes = {"png", "jpg", "jpeg", "bmp", "webp", "tif", "tiff"};
    for (const Foreign &f : foreign) {
        ASSERT_FALSE(f.bytes.isEmpty()) << f.what;
        for (const QString &suffix : suffixes) {
            SCOPED_TRACE(std::string(f.what) + " named ." + suffix.toStdString());
            const DecodedInput decoded = decodeInput(file("foreign." + suffix, f.bytes));
            EXPECT_EQ(decoded.problem, DecodeProblem::NotAnImage);
            EXPECT_TRUE(decoded.image.isNull());
        }
    }

    // Each accepted format is still found by its content under every suffix.
    const char *accepted[] = {"PNG", "JPEG", "BMP", "WEBP", "TIFF"};
    for (const char *format : accepted) {
        for (const QString &suffix : suffixes) {
            SCOPED_TRACE(std::string(format) + " named ." + suffix.toStdString());
            const DecodedInput decoded = decodeInput(file("image." + suffix, encoded(small, format)));
            EXPECT_EQ(decoded.problem, DecodeProblem::None);
            EXPECT_EQ(decoded.image.size(), small.size());
        }
    }
}

TEST_F(InputDecoding, TheBudgetIsTestedOnTheStatedSize)
{
    const QString path = file("wide.png", blackRgbPng(3000, 2000));
    const DecodedInput over = decodeInput(path, 5999999);
    EXPECT_EQ(over.problem, DecodeProblem::OverBudget);
    EXPECT_EQ(over.statedPixels, 6000000u);
    EXPECT_TRUE(over.image.isNull());
    EXPECT_EQ(decodeInput(path, 6000000).problem, DecodeProblem::None);
}

// Every suffix the list gives a tool opens, in any letter case, a file of
// the row's format with the row's decoder; the tools' decoders are the list's.
TEST_F(InputDecoding, EachToolOpensItsFormatsSuffixesWithTheirDecoders)
{
    const QImage small = randomImage(13, 7, QImage::Format_RGB32, 5);
    for (const ImageTool tool : {ImageTool::Vantrel, ImageTool::VantrelQc}) {
        for (const ImageFormat &format : imageFormats()) {
            if (!format.tools.testFlag(tool))
                continue;
            const QByteArray bytes = encoded(small, format.decoder.constData());
            ASSERT_FALSE(bytes.isEmpty()) << format.decoder.toStdString();
            for (const QString &suffix : format.suffixes) {
                for (const QString &written : {suffix, suffix.toUpper(), suffix.left(1).toUpper() + suffix.mid(1)}) {
                    SCOPED_TRACE("image." + written.toStdString() + " for tool " + std::to_string(int(tool)));
                    const OpenedInput opened = openInput(file("image." + written, bytes), tool);
                    EXPECT_EQ(opened.problem, DecodeProblem::None);
                    EXPECT_EQ(opened.decoder, format.decoder);
                    EXPECT_EQ(opened.suffix, suffix);
                    EXPECT_EQ(opened.statedSize, small.size());
                }
            }
        }
    }
}

// A name whose suffix no row gives the tool is refused by that suffix, in
// lower case, before the content is looked at.
TEST_F(InputDecoding, ASuffixTheToolIsNotGivenIsRefused)
{
    const QByteArray png = encoded(randomImage(5, 4, QImage::Format_RGB32, 2), "PNG");
    const struct
    {
        const char *name;
        const char *suffix;
        const char *reason;
    } cases[] = {
        {"picture.HEIC", "heic", "'heic' is not a supported image extension"},
        {"picture.gif", "gif", "'gif' is not a supported image extension"},
        {"frame.ppm", "ppm", "'ppm' is not a supported image extension"},
        {"photo.jpe", "jpe", "'jpe' is not a supported image extension"},
        {"noext", "", "'' is not a supported image extension"},
        {"ends in a dot.", "", "'' is not a supported image extension"},
        {"archive.png.gz", "gz", "'gz' is not a supported image extension"},
        {"spaced.png ", "png ", "'png ' is not a supported image extension"},
    };
    for (const ImageTool tool : {ImageTool::Vantrel, ImageTool::VantrelQc}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " for tool " + std::to_string(int(tool)));
            const OpenedInput opened = openInput(file(c.name, png), tool);
            EXPECT_EQ(opened.problem, DecodeProblem::UnsupportedSuffix);
            EXPECT_EQ(opened.suffix, c.suffix);
            const QJsonObject report = inputProblemData(opened.problem, opened.suffix, opened.statedPixels);
            EXPECT_EQ(rowValue(report["Vantrel"].toObject()["value"].toArray(), "Reason").toString(), c.reason);
        }
    }
}

// Names are byte strings: whatever bytes a name holds, decoding and encoding
// give them back, and valid UTF-8 reads as Qt reads it.
TEST(NativeFileName, EveryByteStringRoundTrips)
{
    const QByteArray names[] = {
        "plain.png",
        "caf\xc3\xa9.jpg",           // UTF-8
        "caf\xe9.jpg",               // Latin-1
        "\xf0\x90\x82\x80.png",      // U+10080, whose low surrogate is in the escape range
        "\xf0\x90\x82\x80\xff.png",  // the same followed by a stray byte
        "\xc0\x80",                  // an overlong NUL
        "\xed\xa0\x80",              // an encoded surrogate
        "\xe2\x82",                  // a sequence cut short
        "\xf5\x80\x80\x80",          // beyond U+10FFFF
        "\x80\xbf\xfe\xff",
        "a/b\xff/c",
        "\xef\xbb\xbf" "a.png",       // U+FEFF first, which a UTF-8 decoder takes for a byte order mark
        "a\xef\xbb\xbf.png",          // U+FEFF inside the name
        "\xef\xbb\xbf\xff.png",        // U+FEFF before a stray byte
    };
    for (const QByteArray &name : names) {
        SCOPED_TRACE(name.toHex().toStdString());
        const QString decoded = decodeFileNameArgument(name);
        EXPECT_EQ(encodeFileName(decoded), name);
        if (QString::fromUtf8(name).toUtf8() == name) {
            EXPECT_EQ(decoded, QString::fromUtf8(name));
        }
    }
}

// Decodes the data to its end, warnings ignored; every object here is
// trivially destructible, as an error jumps out.
void decodeThroughLibjpeg(jpeg_decompress_struct *info, jpeg_cases::EncoderError *error, const QByteArray &bytes)
{
    if (setjmp(error->jump))
        return;
    jpeg_create_decompress(info);
    jpeg_mem_src(info, reinterpret_cast<const unsigned char *>(bytes.constData()), (unsigned long)bytes.size());
    jpeg_read_header(info, TRUE);
    jpeg_start_decompress(info);
    JSAMPARRAY row = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                info->output_width * JDIMENSION(info->output_components), 1);
    while (info->output_scanline < info->output_height)
        jpeg_read_scanlines(info, row, 1);
    jpeg_finish_decompress(info);
}

// The scans libjpeg itself meets decoding the data, up to its end or the
// error it stops at.
int scansLibjpegMeets(const QByteArray &bytes)
{
    jpeg_decompress_struct info{};
    jpeg_cases::EncoderError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_cases::leaveEncoder;
    error.manager.output_message = jpeg_cases::ignoreEncoderMessage;
    decodeThroughLibjpeg(&info, &error, bytes);
    const int scans = info.input_scan_number;
    jpeg_destroy_decompress(&info);
    return scans;
}

int scanCount(const QByteArray &bytes)
{
    return jpegScanCount(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size());
}

QByteArray pairsOfStartOfScan(int pairs)
{
    QByteArray bytes;
    for (int i = 0; i < pairs; ++i)
        bytes += "\xff\xda";
    return bytes;
}

QByteArray segment(uchar marker, const QByteArray &payload)
{
    QByteArray bytes(4, '\0');
    bytes[0] = char(0xFF);
    bytes[1] = char(marker);
    qToBigEndian<quint16>(quint16(payload.size() + 2), bytes.data() + 2);
    return bytes + payload;
}

// A progressive file whose last scan is repeated until it holds totalScans.
QByteArray withScansRepeated(const QByteArray &jpeg, int totalScans)
{
    const qsizetype lastScan = jpeg.lastIndexOf("\xff\xda");
    const qsizetype end = jpeg.lastIndexOf("\xff\xd9");
    QByteArray repeated = jpeg.left(end);
    for (int i = scansLibjpegMeets(jpeg); i < totalScans; ++i)
        repeated += jpeg.mid(lastScan, end - lastScan);
    return repeated + jpeg.mid(end);
}

// The bytes 0xFF 0xDA, one more pair than the scan cap, where no decoder
// reads a scan: in a comment, in an application segment, after the end of
// image, and in a large payload after it as in a motion photo.
QList<JpegCase> markerPairsOutsideScans(const QByteArray &baseline)
{
    const QByteArray pairs = pairsOfStartOfScan(kMaxJpegScans + 1);
    return {
        {"a comment of 501 pairs", jpeg_cases::insertedBefore(baseline, "\xff\xdb", segment(0xFE, pairs))},
        {"an APP1 segment of 501 pairs", jpeg_cases::insertedBefore(baseline, "\xff\xdb", segment(0xE1, pairs))},
        {"501 pairs after the end of image", baseline + pairs},
        {"a large payload after the end of image", baseline + jpeg_cases::payloadWithMarkerPairs(8 << 20)},
    };
}

// Scans are counted as libjpeg meets them: the bytes 0xFF 0xDA inside a
// comment, an application segment or data after the image are no scan,
// and a file cut short counts the scans before the cut.
TEST(InputLimits, JpegScansAreCountedAsTheDecoderMeetsThem)
{
    jpeg_cases::Coding coding = jpeg_cases::sized(48, 40);
    const QByteArray baseline = jpeg_cases::encodeJpeg(coding);
    coding.progressive = true;
    const QByteArray progressive = jpeg_cases::encodeJpeg(coding);
    coding.restartRows = 1;
    const QByteArray progressiveRestarts = jpeg_cases::encodeJpeg(coding);
    const qsizetype secondHuffmanTable = progressive.indexOf("\xff\xc4", progressive.indexOf("\xff\xda"));
    ASSERT_GT(secondHuffmanTable, 0);
    QList<JpegCase> cases = {
        {"baseline", baseline},
        {"progressive", progressive},
        {"progressive with restart markers", progressiveRestarts},
        {"progressive cut inside a Huffman table between scans", progressive.left(secondHuffmanTable + 9)},
        {"progressive cut inside a scan header", progressive.left(progressive.lastIndexOf("\xff\xda") + 5)},
        {"progressive cut in its last scan's data", progressive.left(progressive.size() - 40)},
        {"progressive of 501 scans", withScansRepeated(progressive, kMaxJpegScans + 1)},
    };
    cases += markerPairsOutsideScans(baseline);
    for (const JpegCase &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const int met = scansLibjpegMeets(c.bytes);
        ASSERT_GT(met, 0);
        EXPECT_EQ(scanCount(c.bytes), met);
    }
}

// Between segments and in a scan's coded data, libjpeg passes over stray
// bytes, fill bytes, stuffed zeros and restart markers; it stops at the end
// of image.
TEST(InputLimits, JpegScanCountStepsThroughCodedDataAndStopsAtTheEnd)
{
    const QByteArray scanHeader = QByteArray::fromHex("ffda000801010000" "3f00");
    const QByteArray stream = QByteArray::fromHex("ffd8") + scanHeader + QByteArray::fromHex("12ff0034ffd056ffff")
                            + scanHeader + QByteArray::fromHex("78ff00ffd7") + scanHeader + QByteArray::fromHex("9affd9")
                            + scanHeader + pairsOfStartOfScan(3);
    EXPECT_EQ(scanCount(stream), 3);
    EXPECT_EQ(scanCount(stream.left(3)), 0) << "a marker cut in half";
    EXPECT_EQ(scanCount(stream.left(14)), 1) << "cut inside the coded data";
    EXPECT_EQ(scanCount(stream.left(7)), 0) << "a scan header cut short";
    QByteArray many = QByteArray::fromHex("ffd8");
    for (int i = 0; i < 2 * kMaxJpegScans; ++i)
        many += scanHeader + QByteArray::fromHex("00");
    EXPECT_GT(scanCount(many), kMaxJpegScans);
}

// A file is refused for its scans only when the decoder would meet too many;
// marker pairs elsewhere leave it decoded as without them.
TEST_F(InputDecoding, OnlyScansTheDecoderMeetsCountTowardsTheCap)
{
    jpeg_cases::Coding coding = jpeg_cases::sized(48, 40);
    const QByteArray baseline = jpeg_cases::encodeJpeg(coding);
    const DecodedInput plain = decodeInput(file("plain.jpg", baseline));
    ASSERT_EQ(plain.problem, DecodeProblem::None);
    for (const JpegCase &c : markerPairsOutsideScans(baseline)) {
        SCOPED_TRACE(c.name.toStdString());
        const DecodedInput decoded = decodeInput(file("pairs.jpg", c.bytes));
        EXPECT_EQ(decoded.problem, DecodeProblem::None);
        EXPECT_EQ(decoded.image, plain.image);
    }
    coding.progressive = true;
    const QByteArray tooMany = withScansRepeated(jpeg_cases::encodeJpeg(coding), kMaxJpegScans + 1);
    EXPECT_EQ(decodeInput(file("scans.jpg", tooMany)).problem, DecodeProblem::DecodeFailed);
}

TEST(InputLimits, RiffExtentIsWhatTheHeaderStatesWithinTheFile)
{
    struct Case
    {
        QByteArray header;
        qint64 fileSize;
        qint64 extent;
    };
    const Case cases[] = {
        {QByteArray("RIFF\x0a\x00\x00\x00WEBP", 12), 1000, 18},
        {QByteArray("RIFF\x0b\x00\x00\x00WEBP", 12), 1000, 20}, // an odd size is padded
        {QByteArray("RIFF\xff\xff\xff\xffWEBP", 12), 5000, 5000},
        {QByteArray("RIFF\x0a\x00\x00\x00WEBP", 12), 10, 10},
        {QByteArray("NOTARIFFWEBP", 12), 700, 700},
        {QByteArray("RIFF", 4), 700, 700},
    };
    for (const Case &c : cases)
        EXPECT_EQ(statedRiffExtent(c.header, c.fileSize), c.extent) << c.header.toHex().toStdString();
}

// A PNG cut after its header chunk, followed by a chunk whose length is
// stated as given but which holds only a few bytes before the file ends.
QByteArray pngWithChunkStating(quint32 statedLength, const char type[4] = "tEXt")
{
    const QByteArray whole = encoded(solidImage(9, 4, Qt::red), "PNG");
    QByteArray length(4, '\0');
    qToBigEndian<quint32>(statedLength, length.data());
    return whole.left(8 + 25) + length + QByteArray(type, 4) + QByteArray("Comment\0cut", 11);
}

bool pngHeaderRunsPastEnd(const QByteArray &bytes)
{
    return pngHeaderChunkRunsPastEnd(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size());
}

// What the check finds, Qt's reader finds too: a header that runs past the
// end of the file has no usable size (asked only where Qt's reader would
// not first allocate what the chunk states).
TEST(InputLimits, PngHeaderChunksRunningPastTheEndAreFound)
{
    const QByteArray valid = encoded(solidImage(9, 4, Qt::red), "PNG");
    QByteArray afterData = valid;
    afterData.insert(afterData.size() - 12, pngWithChunkStating(1300000000).mid(33)); // before IEND
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool runsPast;
        bool askQt = false;
    };
    const Case cases[] = {
        {"a whole file", valid, false},
        {"a text chunk one byte short", pngWithChunkStating(12), true, true},
        {"a text chunk stating 1.3 GB", pngWithChunkStating(1300000000), true},
        {"a chunk length past 2^31", pngWithChunkStating(0xfffffff0u), true, true},
        {"a profile chunk stating 1 GB", pngWithChunkStating(1u << 30, "iCCP"), true},
        {"a text chunk that ends with the file", pngWithChunkStating(11).left(33 + 12 + 11) + QByteArray(4, '\0'), false},
        {"a chunk past the end after the image data", afterData, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pngHeaderRunsPastEnd(c.bytes), c.runsPast) << c.name;
        if (!c.askQt)
            continue;
        QBuffer buffer;
        buffer.setData(c.bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "png");
        reader.setAutoDetectImageFormat(false);
        EXPECT_FALSE(reader.size().isValid()) << c.name << ": Qt's reader finds a size";
    }
}

} // namespace
