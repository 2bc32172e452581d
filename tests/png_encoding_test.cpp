/*
 * Holds encodePng to Qt's own PNG writer, byte for byte, over a table of rendered plots and
 * synthetic images. Both writers get the same QImage, and fixed seeds make a failure repeatable. A
 * second test takes the encoded files apart, inflating the image data and listing the chunks, to
 * show that the table reaches all five row filters, the expected chunk types and split image data.
 * A new canvas belongs in the shared table, where the comparison picks it up.
 */
#include "scopes/cbcr_vectorscope.h"
#include "scopes/luma_waveform.h"
#include "scopes/png_encoding.h"
#include "scopes/rgb_histogram.h"
#include "tests/support/whole_image.h"
#include "test_support.h"

#include <QBuffer>
#include <QColorSpace>
#include <QPainter>
#include <QRandomGenerator>

#include <zlib.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Quality -1 asks Qt for its default compression. For a null image the save fails and the array
// stays empty, which the last test relies on.
QByteArray savedByQt(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", -1);
    return bytes;
}

struct Canvas
{
    std::string name;
    QImage image;
};

// Premultiplied pixels whose alpha runs through every value in turn, each
// colour channel random up to it.
QImage everyAlpha(int width, int height, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // The count runs on from row to row. At width 768, three times 256, each column keeps one
    // alpha; at 560 each row starts 48 further on, so vertical neighbours differ too.
    int n = 0;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x, ++n) {
            const int alpha = n % 256;
            // bounded excludes its argument, so alpha + 1 allows a colour equal to alpha, and
            // alpha 0 forces colour 0.
            line[x] = qRgba(random.bounded(alpha + 1), random.bounded(alpha + 1), random.bounded(alpha + 1), alpha);
        }
    }
    return image;
}

// Words taken as they come, colour channels above alpha included: no
// painter makes them, but nothing stops a canvas from holding them.
QImage uncheckedWords(int width, int height, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random.generate();
    }
    return image;
}

// Opaque pixels from a few values, with repeated rows and columns: most rows
// have two or more filters of the same sum.
QImage fewValues(int width, int height, quint32 seed)
{
    QRandomGenerator random(seed);
    // Row filters work modulo 256, and libpng's usual choice sums the differences as signed bytes,
    // so 255 weighs the same as 1. That makes equal sums common and puts the tie-breaking to the
    // test.
    const int values[] = {0, 1, 2, 255};
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // About one row in three repeats the one above, which the Up filter turns into zeros.
        // constScanLine does not detach, so the line pointer stays good.
        if (y > 0 && random.bounded(3) == 0) {
            std::copy_n(reinterpret_cast<const QRgb *>(image.constScanLine(y - 1)), width, line);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            if (x > 0 && random.bounded(2) == 0) {
                line[x] = line[x - 1];
                continue;
            }
            line[x] = qRgb(values[random.bounded(4)], values[random.bounded(4)], values[random.bounded(4)]);
        }
    }
    return image;
}

// Smooth translucent ramps with a little noise, where the averaging and
// Paeth filters win.
QImage ramps(int width, int height, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int alpha = 128 + (x + y) % 128;
            // The remainder by alpha + 1 keeps each colour at or below alpha, as premultiplied
            // pixels need. At x = 100, y = 50 alpha is 128 + 150 % 128 = 150, green 200 % 151 = 49
            // and blue 714 % 151 = 110.
            const int red = (x * 3 + y + random.bounded(3)) % (alpha + 1);
            const int green = (x + y * 2) % (alpha + 1);
            const int blue = (x * y / 7) % (alpha + 1);
            line[x] = qRgba(red, green, blue, alpha);
        }
    }
    return image;
}

// The value steers the kind of text chunk: short Latin-1 goes to tEXt, long Latin-1 to zTXt, and
// characters outside Latin-1 to iTXt. The 90-character key exceeds the 79 bytes PNG allows a
// keyword, so encodePng must treat it the way Qt does.
QImage withText(QImage image)
{
    image.setText(QStringLiteral("Title"), QStringLiteral("short Latin-1 caf\u00e9"));
    image.setText(QStringLiteral("Comment"), QString(60, QLatin1Char('x')) + QStringLiteral(" long enough to compress"));
    image.setText(QStringLiteral("Author"), QStringLiteral("\u0141ukasz"));
    image.setText(QStringLiteral("Description"),
                  QStringLiteral("\u65e5\u672c\u8a9e ") + QString(50, QChar(0x263a)));
    image.setText(QStringLiteral("Control"), QStringLiteral("tab\there\nand a line"));
    image.setText(QString(90, QLatin1Char('K')), QStringLiteral("a key longer than PNG allows"));
    return image;
}

QImage withColourSpace(QImage image, QColorSpace::NamedColorSpace space)
{
    image.setColorSpace(QColorSpace(space));
    return image;
}

// The offset ends up in oFFs and the resolution in pHYs. Unequal x and y values make swapped axes
// show.
QImage withOffsetAndResolution(QImage image, QPoint offset, int dotsPerMeterX, int dotsPerMeterY)
{
    image.setOffset(offset);
    image.setDotsPerMeterX(dotsPerMeterX);
    image.setDotsPerMeterY(dotsPerMeterY);
    return image;
}

QImage painted(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before painting; antialiased
    // edges then blend into transparency and give partial alphas.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(255, 120, 40, 140));
    painter.setPen(QPen(QColor(40, 200, 255, 200), 3.0));
    painter.drawEllipse(QRectF(4.5, 3.5, width - 9.0, height - 7.0));
    painter.drawText(QRectF(0, 0, width, height), Qt::AlignCenter, QStringLiteral("Vantrel"));
    return image;
}

DensityGrid gridWith(std::initializer_list<std::tuple<int, int, quint64>> cells)
{
    DensityGrid grid;
    // Cells lie row by row, 256 to a row: {255, 98, 1} sets index 255 * 256 + 98 = 65378. A cell
    // listed twice keeps the last count.
    for (const auto &[row, column, count] : cells)
        grid.cells[std::size_t(row) * 256 + column] = count;
    return grid;
}

std::vector<Canvas> canvases()
{
    std::vector<Canvas> all;
    const auto add = [&](std::string name, QImage image) { all.push_back({std::move(name), std::move(image)}); };

    const DecodedInput chart = decodeInput(QStringLiteral(VANTREL_SAMPLE));
    const QImage photo = randomImage(320, 200, QImage::Format_RGB32, 7);
    const QImage grey = solidImage(64, 48, QColor(90, 90, 90));
    for (const auto &[source, image] :
         std::vector<std::pair<std::string, QImage>>{{"chart", chart.image}, {"random RGB", photo}, {"flat grey", grey}}) {
        const ScopeDensities densities = accumulateScopeDensities(image);
        add("histogram of " + source, renderRgbHistogram(computePixelStatistics(image)).image);
        add("waveform of " + source, renderLumaWaveform(densities.waveform).image);
        add("vectorscope of " + source, renderCbCrVectorscope(densities.vectorscope).image);
    }
    add("histogram of nothing", renderRgbHistogram(PixelStatistics{}).image);
    add("waveform of nothing", renderLumaWaveform(DensityGrid()).image);
    add("vectorscope of one cell", renderCbCrVectorscope(gridWith({{255, 98, 1}})).image);

    add("every alpha 768x256", everyAlpha(768, 256, 1));
    add("every alpha 560x560", everyAlpha(560, 560, 2));
    add("every alpha 257x3", everyAlpha(257, 3, 3));
    add("unchecked premultiplied words 131x77", uncheckedWords(131, 77, 4));
    // The detour through RGB32 drops the random alpha, and the way back sets it to 255: opaque
    // pixels in a premultiplied format.
    add("opaque random 300x700", randomImage(300, 700, QImage::Format_ARGB32_Premultiplied, 5)
                                     .convertToFormat(QImage::Format_RGB32)
                                     .convertToFormat(QImage::Format_ARGB32_Premultiplied));
    add("transparent 40x30", solidImage(40, 30, Qt::transparent, QImage::Format_ARGB32_Premultiplied));
    add("few values 768x256", fewValues(768, 256, 6));
    add("few values 97x211", fewValues(97, 211, 7));
    add("ramps 560x560", ramps(560, 560, 8));
    add("painted 123x45", painted(123, 45));
    add("1x1", everyAlpha(1, 1, 9));
    add("1x1 opaque", solidImage(1, 1, QColor(200, 10, 30), QImage::Format_ARGB32_Premultiplied));
    // A single column has no left neighbour and a single row none above, so the filters that
    // predict from them work with zeros.
    add("one wide 1x300", everyAlpha(1, 300, 10));
    add("one wide few values 1x64", fewValues(1, 64, 11));
    add("one high 300x1", everyAlpha(300, 1, 12));
    add("two high 5x2", everyAlpha(5, 2, 13));
    add("odd 7x5", everyAlpha(7, 5, 14));
    add("wider than a band 70001x2", fewValues(70001, 2, 15));
    add("text keys", withText(painted(64, 32)));
    add("sRGB", withColourSpace(painted(48, 24), QColorSpace::SRgb));
    add("Display P3", withColourSpace(painted(48, 24), QColorSpace::DisplayP3));
    add("offset and resolution", withOffsetAndResolution(painted(40, 20), QPoint(-3, 17), 5000, 2000));
    add("no resolution", withOffsetAndResolution(painted(40, 20), QPoint(0, 0), 0, 0));
    add("straight ARGB32", everyAlpha(200, 100, 16).convertToFormat(QImage::Format_ARGB32));
    add("RGB32", randomImage(50, 40, QImage::Format_RGB32, 17));
    add("Indexed8", randomImage(50, 40, QImage::Format_Indexed8, 18));
    add("RGBA64 premultiplied", randomImage(30, 20, QImage::Format_RGBA64_Premultiplied, 19));
    return all;
}

struct Chunk
{
    std::string type;
    QByteArray data;
};

std::vector<Chunk> chunksOf(const QByteArray &png)
{
    std::vector<Chunk> chunks;
    // Chunks start after the 8-byte signature, and each has 12 bytes around its data: length, type
    // and CRC. IHDR with its 13 bytes thus puts the second chunk at 8 + 12 + 13 = 33. The CRC is
    // not checked.
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const auto *p = reinterpret_cast<const uchar *>(png.constData()) + at;
        const qsizetype length = qsizetype(quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]);
        chunks.push_back({png.mid(at + 4, 4).toStdString(), png.mid(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

// The filter byte that starts each row of an 8-bit RGBA image.
std::vector<int> rowFilters(const QByteArray &png, int width, int height)
{
    // The IDAT chunks together hold one zlib stream, cut at arbitrary places, so they are joined
    // before inflating.
    QByteArray stream;
    for (const Chunk &chunk : chunksOf(png))
        if (chunk.type == "IDAT")
            stream += chunk.data;
    const qsizetype rowBytes = 1 + qsizetype(width) * 4;
    QByteArray rows(rowBytes * height, '\0');
    // uncompress takes the buffer size in here and writes back the inflated size. Too much data
    // fails the call, too little fails the size check, and both give an empty list that the
    // caller's row count rejects.
    uLongf size = uLongf(rows.size());
    if (uncompress(reinterpret_cast<Bytef *>(rows.data()), &size, reinterpret_cast<const Bytef *>(stream.constData()),
                   uLong(stream.size())) != Z_OK ||
        size != uLongf(rows.size()))
        return {};
    std::vector<int> filters;
    for (int y = 0; y < height; ++y)
        filters.push_back(quint8(rows[y * rowBytes]));
    return filters;
}

TEST(PngEncoding, GivesQtsBytesForEveryCanvas)
{
    for (const Canvas &canvas : canvases()) {
        const QByteArray expected = savedByQt(canvas.image);
        // Without this, two empty results would count as a match.
        ASSERT_FALSE(expected.isEmpty()) << canvas.name;
        const QByteArray bytes = encodePng(canvas.image);
        EXPECT_EQ(bytes.size(), expected.size()) << canvas.name;
        EXPECT_TRUE(bytes == expected) << canvas.name << ": the files differ";
    }
}

// The table reaches every filter, every chunk Qt's writer makes of such a
// canvas and images of more than one IDAT chunk; otherwise the comparison
// above would prove less than it seems to.
TEST(PngEncoding, CanvasesExerciseEveryFilterAndChunk)
{
    std::set<int> filters;
    std::set<std::string> chunkTypes;
    int mostIdats = 0;
    for (const Canvas &canvas : canvases()) {
        const QImage::Format format = canvas.image.format();
        // rowFilters assumes four bytes per pixel, so only the 8-bit ARGB canvases qualify; the
        // RGB32, Indexed8 and RGBA64 ones are skipped.
        if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_ARGB32)
            continue;
        const QByteArray bytes = encodePng(canvas.image);
        const std::vector<int> rows = rowFilters(bytes, canvas.image.width(), canvas.image.height());
        ASSERT_EQ(rows.size(), std::size_t(canvas.image.height())) << canvas.name << ": the rows do not inflate";
        filters.insert(rows.begin(), rows.end());
        int idats = 0;
        for (const Chunk &chunk : chunksOf(bytes)) {
            chunkTypes.insert(chunk.type);
            idats += chunk.type == "IDAT";
        }
        mostIdats = std::max(mostIdats, idats);
    }
    // PNG's filter types are None, Sub, Up, Average and Paeth, 0 to 4. The set gathers over all
    // the canvases examined, so no single one has to use them all.
    EXPECT_EQ(filters, (std::set<int>{0, 1, 2, 3, 4}));
    for (const char *type : {"IHDR", "iCCP", "oFFs", "pHYs", "tEXt", "zTXt", "iTXt", "IDAT", "IEND"})
        EXPECT_EQ(chunkTypes.count(type), 1u) << type;
    EXPECT_GT(mostIdats, 1);
}

TEST(PngEncoding, NullImageGivesNoBytes)
{
    EXPECT_TRUE(encodePng(QImage()).isEmpty());
    EXPECT_TRUE(savedByQt(QImage()).isEmpty());
}

} // namespace
