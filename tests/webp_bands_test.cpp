#include "decode/image_decoding.h"
#include "decode/webp_bands.h"
#include "tests/support/assembling_band_sink.h"
#include "tests/support/webp_cases.h"

#include <QBuffer>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using webp_cases::WebpCase;

struct QtDecode
{
    bool ok = false;
    QImage image;
};

// As the tool decodes a whole WebP: Qt's reader, named explicitly.
QtDecode decodeWithQt(const QByteArray &webp)
{
    QByteArray bytes = webp;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "webp");
    reader.setAutoDetectImageFormat(false);
    configureReader(reader);
    QtDecode decoded;
    decoded.ok = reader.canRead() && decodeImage(reader, decoded.image);
    return decoded;
}

bool decodeInBands(const QByteArray &webp, BandSink &sink)
{
    QByteArray bytes = webp;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return decodeWebpBands(buffer, sink);
}

void expectSameImage(const QImage &bands, const QImage &whole)
{
    ASSERT_EQ(bands.format(), whole.format());
    ASSERT_EQ(bands.size(), whole.size());
    const size_t lineBytes = size_t(whole.width()) * 4;
    for (int y = 0; y < whole.height(); ++y) {
        if (std::memcmp(bands.constScanLine(y), whole.constScanLine(y), lineBytes) != 0) {
            ADD_FAILURE() << "scan line " << y << " differs";
            return;
        }
    }
}

// The band decoder takes exactly the files Qt reads, but for those it leaves
// to the whole-image decode, and gives Qt's image and format for them; the
// format it gives is the one the tool states from the header.
void expectBandsMatchQt(const WebpCase &webpCase, int bandRows)
{
    SCOPED_TRACE(QStringLiteral("%1, bands of %2 rows").arg(webpCase.name).arg(bandRows).toStdString());
    ASSERT_FALSE(webpCase.bytes.isEmpty());
    const QtDecode qt = decodeWithQt(webpCase.bytes);
    ASSERT_EQ(qt.ok, webpCase.qtReads);
    AssemblingBandSink sink(bandRows);
    const bool ok = decodeInBands(webpCase.bytes, sink);
    EXPECT_EQ(ok, qt.ok && webpCase.bandDecodable);
    if (!ok || !qt.ok)
        return;
    QByteArray bytes = webpCase.bytes;
    QBuffer header(&bytes);
    header.open(QIODevice::ReadOnly);
    EXPECT_EQ(webpStatedFormat(header), qt.image.format());
    EXPECT_TRUE(sink.complete());
    EXPECT_EQ(sink.bands, (qt.image.height() + bandRows - 1) / bandRows);
    expectSameImage(sink.image, qt.image);
}

TEST(WebpBands, GiveQtsImageForEveryKindAndSize)
{
    for (const WebpCase &webpCase : webp_cases::stillCases()) {
        for (int bandRows : {1, 7, 16, 1 << 20})
            expectBandsMatchQt(webpCase, bandRows);
    }
}

TEST(WebpBands, LeaveToQtWhatTheRowsCannotBeVouchedFor)
{
    for (const WebpCase &webpCase : webp_cases::declinedCases())
        expectBandsMatchQt(webpCase, 16);
}

// Cut short or with changed bytes: never an image where Qt's reader has
// none, and Qt's image where the band decoder gives one.
TEST(WebpBands, FailWheneverQtFailsOnDamagedFiles)
{
    int qtFailures = 0;
    int bandSuccesses = 0;
    for (const WebpCase &source : webp_cases::stillCases()) {
        for (const WebpCase &damaged : webp_cases::damagedCases(source)) {
            SCOPED_TRACE(damaged.name.toStdString());
            const QtDecode qt = decodeWithQt(damaged.bytes);
            AssemblingBandSink sink(7);
            const bool ok = decodeInBands(damaged.bytes, sink);
            qtFailures += qt.ok ? 0 : 1;
            bandSuccesses += ok ? 1 : 0;
            if (!qt.ok) {
                EXPECT_FALSE(ok) << "an image from a file Qt's reader does not decode";
                continue;
            }
            if (ok)
                expectSameImage(sink.image, qt.image);
        }
    }
    // Both outcomes are exercised: cuts Qt fails on, changes it decodes.
    EXPECT_GT(qtFailures, 0);
    EXPECT_GT(bandSuccesses, 0);
}

// The tool hands the band decoder the file itself where the RIFF chunk
// covers it, which is read through a mapping of the file.
TEST(WebpBands, GiveTheSameImageFromTheFileAsFromABuffer)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    for (const WebpCase &webpCase : webp_cases::stillCases()) {
        SCOPED_TRACE(webpCase.name.toStdString());
        QFile file(temp.filePath("case.webp"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(webpCase.bytes), webpCase.bytes.size());
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        AssemblingBandSink fromFile(16);
        AssemblingBandSink fromBuffer(16);
        ASSERT_TRUE(decodeWebpBands(file, fromFile));
        ASSERT_TRUE(decodeInBands(webpCase.bytes, fromBuffer));
        expectSameImage(fromFile.image, fromBuffer.image);
    }
}

TEST(WebpBands, DeclineWhatIsNotAWebp)
{
    AssemblingBandSink sink;
    EXPECT_FALSE(decodeInBands(QByteArray(), sink));
    EXPECT_FALSE(decodeInBands(QByteArray("RIFF\x04\0\0\0WEBP", 12), sink));
    EXPECT_FALSE(sink.complete());
}

} // namespace
