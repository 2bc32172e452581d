#include "decode/tiff_layout.h"
#include "tests/support/tiff_cases.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

bool throughRgbaReader(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

// The formats Qt's reader keeps: premultiplied 16-bit and floating point.
bool keptByQt(QImage::Format format)
{
    return format == QImage::Format_RGBA64_Premultiplied || format == QImage::Format_RGBX32FPx4 ||
           format == QImage::Format_RGBA32FPx4 || format == QImage::Format_RGBA32FPx4_Premultiplied ||
           format == QImage::Format_RGBX16FPx4 || format == QImage::Format_RGBA16FPx4 ||
           format == QImage::Format_RGBA16FPx4_Premultiplied;
}

// For every layout Qt reads, the tags give Qt's own format, taken or not;
// what is taken goes through libtiff's RGBA reader exactly when Qt's format
// does, and the formats Qt keeps are never taken.
TEST(TiffLayout, JudgesQtsFormatAndTheReaderForEveryLayout)
{
    int taken = 0;
    int declined = 0;
    for (const tiff_cases::TiffCase &c : tiff_cases::layoutCases()) {
        if (!c.qtReads)
            continue;
        SCOPED_TRACE(c.name.toStdString());
        QByteArray bytes = c.bytes;
        QBuffer device(&bytes);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        const TiffFile file(device);
        ASSERT_NE(file.tiff, nullptr);
        TiffLayout layout;
        const bool judgedTaken = judgeTiffLayout(file.tiff, layout);
        EXPECT_EQ(layout.format, c.qtFormat);
        if (keptByQt(c.qtFormat)) {
            EXPECT_FALSE(judgedTaken);
        }
        if (judgedTaken) {
            const bool rgbaDelivery =
                layout.delivery == TiffDelivery::RgbaLoop || layout.delivery == TiffDelivery::RgbaEachPiece;
            EXPECT_EQ(rgbaDelivery, throughRgbaReader(c.qtFormat));
        }
        (judgedTaken ? taken : declined) += 1;
    }
    EXPECT_GT(taken, 0);
    EXPECT_GT(declined, 0);
}

} // namespace
