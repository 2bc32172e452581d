#include "analysis/image_decoding.h"
#include "analysis/png_bands.h"
#include "tests/support/assembling_band_sink.h"
#include "tests/support/png_cases.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using png_cases::PngCase;

struct QtDecode
{
    bool ok = false;
    QImage image;
};

// As the tool decodes a whole PNG: Qt's reader, named explicitly, into a
// zeroed image of the stated size and format.
QtDecode decodeWithQt(const QByteArray &png)
{
    QByteArray bytes = png;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);
    configureReader(reader);
    QtDecode decoded;
    decoded.ok = reader.canRead() && decodeImage(reader, decoded.image);
    return decoded;
}

bool decodeInBands(const QByteArray &png, BandSink &sink)
{
    QByteArray bytes = png;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return decodePngBands(buffer, sink);
}

// The bytes of a scan line that hold pixels (all of a packed row's last byte).
qsizetype usedLineBytes(const QImage &image)
{
    return (qsizetype(image.width()) * image.depth() + 7) / 8;
}

void expectSameImage(const QImage &bands, const QImage &whole)
{
    ASSERT_EQ(bands.format(), whole.format());
    ASSERT_EQ(bands.size(), whole.size());
    EXPECT_EQ(bands.colorTable(), whole.colorTable());
    const size_t lineBytes = size_t(usedLineBytes(whole));
    for (int y = 0; y < whole.height(); ++y) {
        if (std::memcmp(bands.constScanLine(y), whole.constScanLine(y), lineBytes) != 0) {
            ADD_FAILURE() << "scan line " << y << " differs";
            return;
        }
    }
}

// The band decoder takes exactly the files Qt reads, but for those it leaves
// to the whole-image decode, and gives Qt's image for them.
void expectBandsMatchQt(const PngCase &pngCase, int bandRows)
{
    SCOPED_TRACE(QStringLiteral("%1, bands of %2 rows").arg(pngCase.name).arg(bandRows).toStdString());
    ASSERT_FALSE(pngCase.pngBytes.isEmpty());
    const QtDecode qt = decodeWithQt(pngCase.pngBytes);
    ASSERT_EQ(qt.ok, pngCase.qtReads);
    AssemblingBandSink sink(bandRows);
    const bool ok = decodeInBands(pngCase.pngBytes, sink);
    EXPECT_EQ(ok, qt.ok && pngCase.bandDecodable);
    if (!ok || !qt.ok)
        return;
    EXPECT_TRUE(sink.complete());
    EXPECT_EQ(sink.bands, (qt.image.height() + bandRows - 1) / bandRows);
    expectSameImage(sink.image, qt.image);
}

void expectAllMatchQt(const QList<PngCase> &cases)
{
    for (const PngCase &pngCase : cases) {
        for (int bandRows : {1, 7, 16, 1 << 20})
            expectBandsMatchQt(pngCase, bandRows);
    }
}

TEST(PngBands, GiveQtsImageForEveryColourTypeDepthAndTransparency)
{
    expectAllMatchQt(png_cases::formatCases());
}

TEST(PngBands, SetIndicesPastThePaletteAsQtDoes)
{
    expectAllMatchQt(png_cases::paletteCases());
}

TEST(PngBands, GiveQtsImageAtBandAndByteBoundaries)
{
    expectAllMatchQt(png_cases::sizeCases());
}

TEST(PngBands, IgnoreColourAndTextChunksAsQtDoes)
{
    expectAllMatchQt(png_cases::chunkCases());
}

TEST(PngBands, LeaveInterlacedImagesToTheWholeImageDecode)
{
    expectAllMatchQt(png_cases::interlacedCases());
}

TEST(PngBands, EndDamagedFilesAsQtDoes)
{
    expectAllMatchQt(png_cases::damagedCases());
}

TEST(PngBands, ReadFromTheDevicesCurrentPosition)
{
    const QByteArray png = png_cases::encodePng(png_cases::imageSpec(PNG_COLOR_TYPE_PALETTE, 4, png_cases::Trns::Key));
    QByteArray bytes = QByteArray("leading bytes") + png;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(13);
    AssemblingBandSink sink(5);
    ASSERT_TRUE(decodePngBands(buffer, sink));
    expectSameImage(sink.image, decodeWithQt(png).image);
}

// Declines one of the calls, then counts any call that follows.
class DecliningSink : public AssemblingBandSink
{
public:
    enum class Refusal { Begin, NullBand, NarrowBand, OtherFormat, TooManyRows, EmptyBand, Filled };

    DecliningSink(Refusal refusal, int atBand) : AssemblingBandSink(4), refusal(refusal), atBand(atBand) {}

    bool begin(QSize storedSize, QImage::Format format, const QList<QRgb> &colorTable) override
    {
        if (refusal == Refusal::Begin)
            return decline();
        return AssemblingBandSink::begin(storedSize, format, colorTable);
    }

    QImage nextBand(int firstRow) override
    {
        callsAfterRefusal += refused;
        QImage band = AssemblingBandSink::nextBand(firstRow);
        if (requested++ != atBand)
            return band;
        switch (refusal) {
        case Refusal::NullBand:
            decline();
            return QImage();
        case Refusal::NarrowBand:
            decline();
            return QImage(band.width() - 1, band.height(), band.format());
        case Refusal::OtherFormat:
            decline();
            return band.convertToFormat(QImage::Format_RGB888);
        case Refusal::TooManyRows:
            decline();
            return QImage(band.width(), image.height() - firstRow + 1, band.format());
        case Refusal::EmptyBand:
            decline();
            return QImage(band.width(), 0, band.format());
        default:
            return band;
        }
    }

    bool bandFilled(int firstRow) override
    {
        callsAfterRefusal += refused;
        if (refusal == Refusal::Filled && filled++ == atBand)
            return decline();
        return AssemblingBandSink::bandFilled(firstRow);
    }

    int callsAfterRefusal = 0;

private:
    bool decline()
    {
        refused = true;
        return false;
    }

    Refusal refusal;
    int atBand;
    int requested = 0;
    int filled = 0;
    bool refused = false;
};

TEST(PngBands, StopWhenTheSinkDeclinesOrHandsOutAWrongBand)
{
    using Refusal = DecliningSink::Refusal;
    const QByteArray png = png_cases::encodePng(png_cases::imageSpec(PNG_COLOR_TYPE_RGB, 16, png_cases::Trns::Key));
    const struct
    {
        Refusal refusal;
        int atBand;
    } refusals[] = {{Refusal::Begin, 0},       {Refusal::NullBand, 0},    {Refusal::NullBand, 3},
                    {Refusal::NarrowBand, 1},  {Refusal::OtherFormat, 2}, {Refusal::TooManyRows, 7},
                    {Refusal::EmptyBand, 0},   {Refusal::Filled, 0},      {Refusal::Filled, 7}};
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(testing::Message() << "refusal " << int(refusal.refusal) << " at band " << refusal.atBand);
        DecliningSink sink(refusal.refusal, refusal.atBand);
        EXPECT_FALSE(decodeInBands(png, sink));
        EXPECT_EQ(sink.callsAfterRefusal, 0);
        EXPECT_FALSE(sink.complete());
    }
}

TEST(PngBands, RejectAnEmptyDevice)
{
    AssemblingBandSink sink;
    EXPECT_FALSE(decodeInBands(QByteArray(), sink));
    EXPECT_TRUE(sink.image.isNull());
}

} // namespace
