/*
 * Checks a thumbnail's size, the way stored pixels are turned for display, and the pixel values
 * themselves. The expected values come from a reference box average (areaSumsOf, then
 * compositeOf), from Qt's image reader and from Qt's smooth scaling. Some tests take the thumbnail
 * before JPEG encoding, out of measurePixels, and compare it exactly; others take the encoded file
 * out of an analysis result. Encoded files are compared exactly only as bytes, and once decoded
 * their pixels are held to a tolerance.
 */
#include "analysis/analyze_image.h"
#include "measure/pixel_measurement.h"
#include "common/quality_names.h"
#include "qc/thumbnail.h"

#include "test_support.h"
#include "tests/support/jpeg_cases.h"
#include "tests/support/quality_files.h"
#include "tests/support/quality_reference.h"

#include <QBuffer>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using quality_reference::areaSumsOf;
using quality_reference::compositeOf;

// The longer side shrinks to 256 and the other by the same factor, rounded to nearest with halves
// up: 1080 x 256 / 1920 = 144. No side falls below 1 (3000 x 1 would give 0.085), and sizes
// already within 256 are not enlarged. An empty size expects a default QSize, which is -1 x -1 and
// so differs from QSize(0, 0).
TEST(Thumbnail, SizeKeepsTheLongerSideAt256)
{
    const struct
    {
        QSize displayed;
        QSize expected;
    } cases[] = {
        {{1920, 1080}, {256, 144}}, {{1080, 1920}, {144, 256}}, {{256, 100}, {256, 100}}, {{100, 50}, {100, 50}},
        {{256, 256}, {256, 256}},   {{257, 257}, {256, 256}},   {{257, 1}, {256, 1}},     {{3000, 1}, {256, 1}},
        {{1, 3000}, {1, 256}},      {{1000, 999}, {256, 256}},  // 255.74
        {{512, 255}, {256, 128}},   // 127.5 rounds up
        {{1024, 6}, {256, 2}},      // 1.5 rounds up
        {{6, 1024}, {2, 256}},      {{1024, 2}, {256, 1}},      // 0.5 rounds up to 1
        {{1000, 3}, {256, 1}},      // 0.768
        {{1000, 5}, {256, 1}},      // 1.28
        {{1, 1}, {1, 1}},           {{0, 0}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(thumbnailSize(c.displayed), c.expected) << c.displayed.width() << "x" << c.displayed.height();
}

// The size passed in is the stored one, and the result lies the same way. Stored 1080 x 1920 under
// a quarter turn is displayed as 1920 x 1080, whose thumbnail is 256 x 144; turned back, that is
// 144 x 256. A result with its sides swapped would mean the turn was applied once instead of there
// and back.
TEST(Thumbnail, StoredSizeIsTheDisplayedOneTurnedBack)
{
    using T = QImageIOHandler;
    EXPECT_EQ(storedThumbnailSize({1080, 1920}, T::TransformationRotate90), QSize(144, 256));
    EXPECT_EQ(storedThumbnailSize({1080, 1920}, T::TransformationRotate270), QSize(144, 256));
    EXPECT_EQ(storedThumbnailSize({1080, 1920}, T::TransformationMirror), QSize(144, 256));
    EXPECT_EQ(storedThumbnailSize({1000, 3}, T::TransformationFlipAndRotate90), QSize(256, 1));
    EXPECT_EQ(storedThumbnailSize({3, 1000}, T::TransformationMirrorAndRotate90), QSize(1, 256));
}

// A JPEG of width x height coded pixels whose Exif states the orientation.
QByteArray orientedJpeg(int width, int height, int orientation)
{
    // The size is that of the coded pixels, so orientations 5 to 8 are displayed with the sides
    // exchanged: 300 x 170 shows as 170 x 300.
    jpeg_cases::Coding coding = jpeg_cases::sized(width, height);
    coding.app1 = {jpeg_cases::exifWithOrientation(orientation)};
    return jpeg_cases::encodeJpeg(coding);
}

QImage readImage(const QByteArray &bytes, bool autoTransform, QImageIOHandler::Transformations *transformation = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // Has to be set before read(), which is where the pixels are turned. transformation() reports
    // the file's orientation whether or not it was applied.
    reader.setAutoTransform(autoTransform);
    const QImage image = reader.read();
    if (transformation)
        *transformation = reader.transformation();
    return image.convertToFormat(QImage::Format_RGB32);
}

// The mean over all pixels and the three colour channels, in 8-bit levels: a red channel off by 3
// everywhere, with the others equal, gives 1. Images of different sizes, or null ones, give 1e9,
// far above the largest real mean of 255, so that an upper bound on the result fails.
double meanAbsoluteDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 1e9;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0.0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    // 3.0 stands first so that the whole product is computed in double and cannot overflow int.
    return sum / (3.0 * x.width() * x.height());
}

// The image Qt's reader shows, with autoTransform, is the stored one moved
// as orientedImage moves it.
TEST(Thumbnail, OrientedImageMovesPixelsAsQtsReaderDoes)
{
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        // Unequal sides make a missed quarter turn show as a size mismatch.
        const QByteArray jpeg = orientedJpeg(37, 23, orientation);
        QImageIOHandler::Transformations transformation;
        const QImage displayed = readImage(jpeg, true, &transformation);
        const QImage stored = readImage(jpeg, false);
        // Guards the next check: if the orientation went unread, displayed and stored would be the
        // same image and an identity move would pass.
        EXPECT_EQ(orientation == 1, transformation == QImageIOHandler::TransformationNone);
        EXPECT_EQ(orientedImage(stored, transformation), displayed);
    }
}

// Each orientation, decoded whole and in bands: the same thumbnail bytes,
// and they are the JPEG of the exact box average of the image as displayed.
TEST(Thumbnail, EveryOrientationGivesTheBoxAverageOfTheDisplayedImage)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString path = temp.filePath("oriented.jpg");
    AnalysisOptions whole;
    // Only this setting differs between the two option sets, so a difference in the bytes comes
    // from the way of decoding.
    whole.bandDecoders = wholeImagesOnly();
    whole.withQuality = true;
    AnalysisOptions bands;
    bands.withQuality = true;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QByteArray jpeg = orientedJpeg(300, 170, orientation);
        ASSERT_TRUE(writeFileBytes(path, jpeg));
        const QByteArray wholeThumbnail = qualityFileBytes(analyzeImage(path, ScopeSet(), Deadline(20000), whole), quality_names::kThumbnailFile);
        const QByteArray bandThumbnail = qualityFileBytes(analyzeImage(path, ScopeSet(), Deadline(20000), bands), quality_names::kThumbnailFile);
        // Comes before the comparison, since two empty results would be equal.
        ASSERT_FALSE(wholeThumbnail.isEmpty());
        EXPECT_TRUE(bandThumbnail == wholeThumbnail);

        const QImage displayed = readImage(jpeg, true);
        const QSize size = thumbnailSize(displayed.size());
        // 170 x 256 / 300 = 145.07, so the shorter side is 145, and it is the width once the image
        // is displayed upright.
        EXPECT_EQ(size, orientation >= 5 ? QSize(145, 256) : QSize(256, 145));
        // Bytes can be compared because the reference average goes through the same JPEG encoder
        // as the tool's thumbnail.
        EXPECT_TRUE(wholeThumbnail == thumbnailJpeg(compositeOf(areaSumsOf(displayed, size))));
        // Smooth scaling averages much as the box does; the coded pixels
        // carry noise of +-20, which neither averages away at this scale.
        EXPECT_LT(meanAbsoluteDifference(readImage(wholeThumbnail, false),
                                         displayed.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
                  5.0);
    }
}

// Soft shapes and gradients, as a photograph has.
QImage photoLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // u and v stay below 1 and the waves swing by 127.5 around 127.5, so each channel lies
            // within 0 to 255. qRgb masks its arguments, so a value outside would wrap instead of
            // being clamped.
            const double u = double(x) / width, v = double(y) / height;
            const int r = int(127.5 + 127.5 * std::sin(6.0 * u + 2.0 * v));
            const int g = int(255.0 * v * (1.0 - 0.5 * u));
            const int b = int(127.5 + 127.5 * std::cos(9.0 * u * v + 1.0));
            image.setPixel(x, y, qRgb(r, g, b));
        }
    }
    return image;
}

TEST(Thumbnail, PhotoIsCloseToAPlainDownscale)
{
    const QImage image = photoLike(640, 427);
    const QImage thumbnail = readImage(qualityFileBytes(analyzedAsPng(image), quality_names::kThumbnailFile), false);
    // 427 x 256 / 640 = 170.8, rounded to 171. A cell is 2.5 pixels wide, so neighbouring cells
    // share columns.
    ASSERT_EQ(thumbnail.size(), QSize(256, 171));
    EXPECT_LT(meanAbsoluteDifference(thumbnail, image.scaled(thumbnail.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), 2.0);
    // A tighter bound than the one above: the reference averages by the same rule, which leaves
    // mainly the JPEG loss, while smooth scaling weighs pixels a little differently.
    EXPECT_LT(meanAbsoluteDifference(thumbnail, compositeOf(areaSumsOf(image, thumbnail.size()))), 1.5);
}

// Exactly the rounded box average composited over grey, on formats with
// straight, premultiplied, 16-bit and palette alpha, larger than a
// thumbnail so that cells take shares of pixels.
TEST(Thumbnail, ImageIsTheCompositedBoxAverage)
{
    for (const QImage::Format format : decoderFormats()) {
        SCOPED_TRACE(format);
        // 263 x 256 / 301 = 223.7, so the thumbnail is 256 x 224 and a cell covers about 1.18
        // pixels each way.
        const QImage image = randomImage(301, 263, format, 17);
        const PixelMeasurement m = measurePixels(image, false, inlineThreadBudget(), true);
        // ASSERT_TRUE leaves the test when it fails, so m.quality is not dereferenced unset; the
        // formats still to come are then not tried.
        ASSERT_TRUE(m.quality);
        const QSize size = thumbnailSize(image.size());
        EXPECT_EQ(thumbnailImage(m.quality->area, QImageIOHandler::TransformationNone),
                  compositeOf(areaSumsOf(image, size)));
    }
}

// Left half wholly transparent (its colour must not show), right half red
// at alpha 128: grey, and red over grey.
QImage transparentAndHalfRed()
{
    // Both sides are within 256, so the thumbnail keeps this size and each cell is one pixel. No
    // cell mixes the two halves, which is why exact colours can be expected right up to the edge
    // at column 48.
    QImage image(96, 64, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, x < 48 ? qRgba(0, 0, 255, 0) : qRgba(255, 0, 0, 128));
    return image;
}

// (255 x 128 + 128 x 127) / 255 = 191.75 and 128 x 127 / 255 = 63.75.
const QRgb kRedOverGrey = qRgb(192, 64, 64);

TEST(Thumbnail, TransparencyIsShownOverGrey)
{
    for (const QImage::Format format :
         {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA64}) {
        SCOPED_TRACE(format);
        // The formats hold the same picture differently: premultiplied pixels lose the blue under
        // alpha 0 while straight ones keep it, and alpha 128 becomes 128 x 257 = 32896 in RGBA64.
        // The composite has to come out the same for all three.
        const QImage image = transparentAndHalfRed().convertToFormat(format);
        const PixelMeasurement m = measurePixels(image, false, inlineThreadBudget(), true);
        ASSERT_TRUE(m.quality);
        const QImage thumbnail = thumbnailImage(m.quality->area, QImageIOHandler::TransformationNone);
        ASSERT_EQ(thumbnail.size(), image.size());
        EXPECT_EQ(thumbnail.pixel(0, 0), qRgb(128, 128, 128));
        // Columns 47 and 48 are the two sides of the edge, so a shift by one pixel would show
        // here.
        EXPECT_EQ(thumbnail.pixel(47, 63), qRgb(128, 128, 128));
        EXPECT_EQ(thumbnail.pixel(48, 0), kRedOverGrey);
        EXPECT_EQ(thumbnail.pixel(95, 63), kRedOverGrey);
    }

    // The same picture once more, now through an analysis and its JPEG file, which is lossy; hence
    // the tolerance of 3 levels a channel below.
    const QImage decoded =
        readImage(qualityFileBytes(analyzedAsPng(transparentAndHalfRed()), quality_names::kThumbnailFile), false);
    ASSERT_EQ(decoded.size(), QSize(96, 64));
    // Away from the edge between the halves, where JPEG blurs.
    for (const auto &[point, expected] : {std::pair{QPoint(10, 10), qRgb(128, 128, 128)}, std::pair{QPoint(30, 50), qRgb(128, 128, 128)},
                                         std::pair{QPoint(60, 10), kRedOverGrey}, std::pair{QPoint(85, 50), kRedOverGrey}}) {
        // The nearest of these points to the edge is at column 60, 12 columns into the red half.
        const QRgb actual = decoded.pixel(point);
        EXPECT_LE(std::abs(qRed(actual) - qRed(expected)), 3) << point.x() << "," << point.y();
        EXPECT_LE(std::abs(qGreen(actual) - qGreen(expected)), 3) << point.x() << "," << point.y();
        EXPECT_LE(std::abs(qBlue(actual) - qBlue(expected)), 3) << point.x() << "," << point.y();
    }
}

} // namespace
