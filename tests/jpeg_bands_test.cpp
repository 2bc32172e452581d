#include "decode/image_decoding.h"
#include "decode/jpeg_bands.h"

#include "support/assembling_band_sink.h"
#include "support/jpeg_cases.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Cases Qt's reader decodes that the band decoder hands back to it on
// purpose. None: every file Qt decodes, the band decoder decodes too.
const QSet<QString> kExpectedFallbacks = {};

constexpr int kLargerThanAnyImage = 100000;
// One row gives the largest number of sink calls. Seven does not divide the 8 or 16 rows of a JPEG
// block row, so bands end in the middle of blocks, while 16 lines up with them. The last value
// puts a whole image into a single band.
const int kBandHeights[] = {1, 7, 16, kLargerThanAnyImage};

// The defaults describe a failed decode, so a refusal can return a fresh value with a null image.
struct QtDecode
{
    bool decoded = false;
    QImage image;
};

// Qt's reader alone, as the tool configures it, without applying the EXIF
// orientation.
QtDecode decodeWithQtAlone(QIODevice &device)
{
    // Naming the format and turning detection off keeps Qt from picking another image plugin by
    // content.
    QImageReader reader(&device, "jpeg");
    reader.setAutoDetectImageFormat(false);
    configureReader(reader);
    // Has to follow configureReader so that this setting is the one that holds. A rotated
    // reference could have width and height swapped and would not match the stored rows the band
    // decoder delivers.
    reader.setAutoTransform(false);
    QtDecode result;
    result.decoded = decodeImage(reader, result.image);
    return result;
}

// As the tool decodes a whole image: refused when libjpeg loses image data,
// else Qt's reader.
QtDecode decodeWithQt(QIODevice &device)
{
    // The loss check reads from the same device, so the position is kept and restored before Qt's
    // reader runs. Going back to start rather than to 0 keeps data that begins further into the
    // device working.
    const qint64 start = device.pos();
    if (!jpegDecodesWithoutLoss(device))
        return QtDecode();
    device.seek(start);
    return decodeWithQtAlone(device);
}

QtDecode decodeWithQt(const QByteArray &bytes)
{
    QBuffer buffer;
    // The data must be set before the buffer is opened, because QBuffer ignores setData while it
    // is open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return decodeWithQt(buffer);
}

bool decodesWithoutLoss(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return jpegDecodesWithoutLoss(buffer);
}

// Keeps the decoder's own answer (decoded) apart from the sink's view (complete), so a decoder
// that reports success after skipping rows is caught.
struct BandDecode
{
    bool decoded = false;
    bool complete = false;
    QImage image;
};

BandDecode decodeInBands(QIODevice &device, int bandRows)
{
    AssemblingBandSink sink(bandRows);
    BandDecode result;
    result.decoded = decodeJpegBands(device, sink);
    result.complete = sink.complete();
    // Copied even after a failed decode, when it may be null or partly filled; look at decoded
    // before using it.
    result.image = sink.image;
    return result;
}

BandDecode decodeInBands(const QByteArray &bytes, int bandRows)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return decodeInBands(buffer, bandRows);
}

// Format and size are compared first: the byte comparison below uses the expected image's width,
// depth and height for both images.
testing::AssertionResult samePixels(const QImage &expected, const QImage &actual)
{
    if (expected.format() != actual.format())
        return testing::AssertionFailure() << "format " << actual.format() << ", expected " << expected.format();
    if (expected.size() != actual.size())
        return testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height() << ", expected "
                                           << expected.width() << "x" << expected.height();
    // Scan lines are padded to a multiple of four bytes and the padding has no defined content, so
    // just the pixel bytes are compared. A row of 30 pixels at 8 bits uses 30 bytes of a 32-byte
    // line.
    const size_t usedBytes = size_t(expected.width()) * size_t(expected.depth()) / 8;
    for (int y = 0; y < expected.height(); ++y) {
        if (std::memcmp(expected.constScanLine(y), actual.constScanLine(y), usedBytes) != 0)
            return testing::AssertionFailure() << "row " << y << " differs";
    }
    return testing::AssertionSuccess();
}

// What a band decode must show against Qt's decode of the same bytes.
void expectAgreement(const QString &name, const QtDecode &qt, const BandDecode &bands)
{
    if (bands.decoded) {
        EXPECT_TRUE(qt.decoded) << "the band decoder succeeded where Qt's reader fails";
        EXPECT_TRUE(bands.complete) << "not every row was delivered";
        EXPECT_TRUE(samePixels(qt.image, bands.image));
    } else {
        // Two failures count as agreement. If the band decoder alone fails, the case passes only
        // when its name is among the expected fallbacks.
        EXPECT_TRUE(!qt.decoded || kExpectedFallbacks.contains(name))
            << "Qt's reader decodes it and the band decoder gave up";
    }
}

TEST(JpegBands, DecodesEveryCaseAsQtsReaderDoesInBandsOfAnyHeight)
{
    int qtDecoded = 0;
    int qtFailed = 0;
    for (const JpegCase &jpeg : jpeg_cases::jpegCases()) {
        SCOPED_TRACE(jpeg.name.toStdString());
        // Empty bytes would make both decoders fail, which expectAgreement accepts, so a case that
        // was not encoded has to stop the test here.
        ASSERT_FALSE(jpeg.bytes.isEmpty()) << "libjpeg did not encode it";
        const QtDecode qt = decodeWithQt(jpeg.bytes);
        // The conditional picks one of the two counters itself, not a copy, so the increment lands
        // in the right tally.
        ++(qt.decoded ? qtDecoded : qtFailed);
        for (const int bandRows : kBandHeights) {
            SCOPED_TRACE(bandRows);
            expectAgreement(jpeg.name, qt, decodeInBands(jpeg.bytes, bandRows));
        }
        if (kExpectedFallbacks.contains(jpeg.name)) {
            EXPECT_TRUE(qt.decoded) << "a listed fallback that Qt's reader fails on too";
        }
    }
    // The damaged files include some Qt's reader decodes and some it fails on.
    EXPECT_GT(qtFailed, 0);
    // Matching failures prove little, so successful decodes have to outnumber them for the
    // comparison to carry weight.
    EXPECT_GT(qtDecoded, qtFailed);
}

// Qt's reader decodes every one of these files, filling in what is lost;
// the band decoder and the check before Qt's reader refuse exactly those
// whose image data is partly lost, and decode the rest as Qt's reader does.
TEST(JpegBands, RefusesExactlyTheFilesThatLoseImageData)
{
    for (const jpeg_cases::JudgedJpegCase &jpeg : jpeg_cases::judgedJpegCases()) {
        SCOPED_TRACE(jpeg.name.toStdString());
        ASSERT_FALSE(jpeg.bytes.isEmpty()) << "the case was not made";
        QBuffer buffer;
        buffer.setData(jpeg.bytes);
        buffer.open(QIODevice::ReadOnly);
        // Calls the reader without the loss check; decodeWithQt would refuse the damaged files and
        // leave no reference for what Qt makes of them.
        const QtDecode qt = decodeWithQtAlone(buffer);
        EXPECT_TRUE(qt.decoded) << "Qt's reader fails on it by itself";
        // The check and the band decoder are each held to the case's own flag, so if both made the
        // same mistake it would still show. Both get a fresh buffer, as the one above has already
        // been read.
        EXPECT_EQ(decodesWithoutLoss(jpeg.bytes), !jpeg.losesImageData);
        const BandDecode bands = decodeInBands(jpeg.bytes, 16);
        EXPECT_EQ(bands.decoded, !jpeg.losesImageData);
        if (bands.decoded) {
            EXPECT_TRUE(samePixels(qt.image, bands.image));
        }
    }
}

// The tool reads a file, which Qt's reader takes in 4096 bytes at a time
// rather than in one piece as from a buffer.
TEST(JpegBands, DecodesFromAFileAsQtsReaderDoes)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString path = directory.filePath("case.jpg");
    const jpeg_cases::Coding large = jpeg_cases::sized(700, 300);
    const QByteArray wholeLarge = jpeg_cases::encodeJpeg(large);
    // More than 12288 bytes means the file spans at least four blocks. The copy cut at 60% then
    // keeps at least 7373 bytes and still crosses a block boundary.
    ASSERT_GT(wholeLarge.size(), 3 * 4096);
    QList<JpegCase> cases = jpeg_cases::damagedJpegCases();
    cases.append({"large", wholeLarge});
    cases.append({"large cut at 60%", wholeLarge.left(wholeLarge.size() * 6 / 10)});
    for (quint32 seed = 1; seed <= 4; ++seed)
        cases.append({QStringLiteral("large with flipped bytes, seed %1").arg(seed),
                      jpeg_cases::withFlippedBytes(wholeLarge, 2, seed)});
    for (const JpegCase &jpeg : cases) {
        SCOPED_TRACE(jpeg.name.toStdString());
        QFile file(path);
        // The cases share one path, so truncating removes the tail of a longer case written
        // before.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(jpeg.bytes), jpeg.bytes.size());
        // Closing flushes the written bytes and lets the same object be opened again for reading.
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QtDecode qt = decodeWithQt(file);
        // Qt's reader has moved the position, and the band decoder starts wherever the device
        // stands.
        ASSERT_TRUE(file.seek(0));
        expectAgreement(jpeg.name, qt, decodeInBands(file, 16));
    }
}

// The device need not be at the start of its data.
TEST(JpegBands, ReadsFromTheDevicesPosition)
{
    const QByteArray jpeg = jpeg_cases::encodeJpeg(jpeg_cases::sized(40, 30));
    QBuffer buffer;
    // A decoder that went back to position 0 would meet the filler bytes instead of the JPEG and
    // fail.
    buffer.setData(QByteArray(100, 'x') + jpeg);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(100);
    const BandDecode bands = decodeInBands(buffer, 16);
    EXPECT_TRUE(bands.decoded);
    EXPECT_TRUE(samePixels(decodeWithQt(jpeg).image, bands.image));
}

TEST(JpegBands, RefusesWhatIsNotAJpegBeforeBeginningTheImage)
{
    const QByteArray notJpegs[] = {
        QByteArray(),
        QByteArray::fromHex("ffd8"),
        QByteArray::fromHex("ffd8ffd9"),
        QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"),
    };
    for (const QByteArray &bytes : notJpegs) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        // A new sink for each input, so an image begun by one cannot be blamed on the next. Its
        // band height does not matter, since no band should be requested.
        AssemblingBandSink sink;
        EXPECT_FALSE(decodeJpegBands(buffer, sink));
        EXPECT_TRUE(sink.image.isNull()) << "the image was begun";
    }
}

// Asks for the orientation without decoding any pixels. Qt answers TransformationNone when it
// finds none.
QImageIOHandler::Transformations transformationOf(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoDetectImageFormat(false);
    return reader.transformation();
}

// The band decoder leaves the orientation to the tool, which must read it as
// Qt's reader does: these are the transformations it reports.
TEST(JpegBands, QtsReaderReportsTheExifOrientationsAsExpected)
{
    using T = QImageIOHandler;
    // Indexed by orientation minus one: orientation 6 reads index 5, which is
    // TransformationRotate90.
    const QImageIOHandler::Transformations byOrientation[] = {
        T::TransformationNone,         T::TransformationMirror,          T::TransformationRotate180,
        T::TransformationFlip,         T::TransformationFlipAndRotate90, T::TransformationRotate90,
        T::TransformationMirrorAndRotate90, T::TransformationRotate270};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        EXPECT_EQ(transformationOf(jpeg_cases::encodeJpeg(jpeg_cases::withExif(orientation))),
                  byOrientation[orientation - 1]);
    }

    // Qt's reader joins the payloads of all APP1 markers and looks for Exif
    // at the start of the whole: Exif behind an XMP packet goes unseen.
    jpeg_cases::Coding exifAfterXmp = jpeg_cases::withExif(6);
    // Both lists hold the same two payloads and differ just in their order, so the differing
    // results come from the order alone.
    exifAfterXmp.app1 = {jpeg_cases::xmpPacket(), jpeg_cases::exifWithOrientation(6)};
    EXPECT_EQ(transformationOf(jpeg_cases::encodeJpeg(exifAfterXmp)), T::TransformationNone);
    jpeg_cases::Coding exifBeforeXmp = exifAfterXmp;
    exifBeforeXmp.app1 = {jpeg_cases::exifWithOrientation(6), jpeg_cases::xmpPacket()};
    EXPECT_EQ(transformationOf(jpeg_cases::encodeJpeg(exifBeforeXmp)), T::TransformationRotate90);
}

} // namespace
