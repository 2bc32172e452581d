#include "scopes/png_encoding.h"

#include <QBuffer>
#include <QColorSpace>
#include <QMap>
#include <QPoint>
#include <QString>
#include <QStringView>
#include <QSysInfo>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <vector>

// The file must be the one Qt's PNG writer makes of the same image, so every
// libpng call below is one that writer makes, with the same values and in the
// same order; the one difference is who picks each row's filter. Qt leaves
// libpng's default, which tries all five filters on every row and keeps the
// one of least sum of absolute byte values; the same choice is made here in
// one pass over the row, and libpng is told to apply just that filter.
//
// libpng reports an error by a longjmp to the last setjmp on its png_jmpbuf,
// so each call that can fail runs inside one of the small guarded functions,
// whose frames hold nothing with a destructor. The images and byte arrays
// live in encodePng, above every jump point.

extern "C" {

static void appendToBytes(png_structp png, png_bytep data, size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data),
                                                           qsizetype(length));
}

static void flushNothing(png_structp) {}

// libpng's own handler would print the message before jumping.
static void stopEncoding(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

static void ignoreWarning(png_structp, png_const_charp) {}

} // extern "C"

namespace {

// Everything the header chunks need, read from the image before libpng runs.
struct HeaderPlan
{
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool hasProfile = false;
    const char *profileName = nullptr;
    const uchar *profile = nullptr;
    png_uint_32 profileSize = 0;
    QPoint offset;
    int dotsPerMeterX = 0;
    int dotsPerMeterY = 0;
    png_text *texts = nullptr;
    int textCount = 0;
};

// The bytes of one text chunk, as Qt's writer derives them from a key and its
// value: Latin-1 where the value allows, UTF-8 in an international chunk
// where it does not, compressed from 40 characters on.
struct TextChunk
{
    QByteArray key;
    QByteArray text;
    QByteArray languageKey;
    bool international = false;
    bool compressed = false;
};

bool needsInternationalText(const QString &value)
{
    for (const QChar c : value) {
        const uchar cell = c.cell();
        if (c.row() != 0 || (cell < 0x20 && cell != '\n') || (cell > 0x7e && cell < 0xa0))
            return true;
    }
    return false;
}

// In key order, as Qt's writer collects them into a map; an empty key is
// never written.
std::vector<TextChunk> textChunksOf(const QImage &image)
{
    QMap<QString, QString> pairs;
    for (const QString &key : image.textKeys()) {
        if (!key.isEmpty() && !pairs.contains(key))
            pairs.insert(key, image.text(key));
    }
    std::vector<TextChunk> chunks;
    for (auto it = pairs.constBegin(); it != pairs.constEnd(); ++it) {
        TextChunk chunk;
        chunk.key = QStringView{it.key()}.left(79).toLatin1();
        chunk.compressed = it.value().size() >= 40;
        chunk.international = needsInternationalText(it.value());
        if (chunk.international) {
            chunk.text = it.value().toUtf8();
            chunk.languageKey = it.key().toUtf8();
        } else {
            chunk.text = it.value().toLatin1();
        }
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

// libpng's records of the chunks; they point into chunks, which must outlive them.
std::vector<png_text> pngTexts(const std::vector<TextChunk> &chunks)
{
    static char language[] = "UTF-8";
    std::vector<png_text> texts(chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const TextChunk &chunk = chunks[i];
        png_text &text = texts[i];
        text = png_text{};
        text.key = const_cast<char *>(chunk.key.constData());
        text.text = const_cast<char *>(chunk.text.constData());
        if (chunk.international) {
            text.compression = chunk.compressed ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE;
            text.itxt_length = size_t(chunk.text.size());
            text.lang = language;
            text.lang_key = const_cast<char *>(chunk.languageKey.constData());
        } else {
            text.compression = chunk.compressed ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
            text.text_length = size_t(chunk.text.size());
        }
    }
    return texts;
}

// A filtered byte's weight in libpng's heuristic: its distance from zero
// read as a signed byte, so 0x80 weighs 128.
inline std::uint8_t weight(std::uint8_t v)
{
    const std::uint8_t negated = std::uint8_t(0u - v);
    return v < negated ? v : negated;
}

struct FilterSums
{
    std::uint32_t none = 0, sub = 0, up = 0, average = 0, paeth = 0;
};

// What each filter makes of one byte x, with a the byte a pixel to its
// left, b the one above and c the one above a. libpng works in int and keeps
// the low byte; bytes and 16-bit values give the same low bytes and let the
// compiler fill whole vectors with them.
struct Filtered
{
    std::uint8_t sub, up, average, paeth;
};

inline Filtered filtered(std::uint8_t x, std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    // floor((a + b) / 2) without leaving the byte.
    const std::uint8_t mean = std::uint8_t((a & b) + ((a ^ b) >> 1));
    const std::int16_t towardsA = std::int16_t(b - c);
    const std::int16_t towardsB = std::int16_t(a - c);
    const std::int16_t both = std::int16_t(towardsA + towardsB);
    const std::int16_t distanceA = towardsA < 0 ? std::int16_t(-towardsA) : towardsA;
    const std::int16_t distanceB = towardsB < 0 ? std::int16_t(-towardsB) : towardsB;
    const std::int16_t distanceC = both < 0 ? std::int16_t(-both) : both;
    const std::uint8_t predicted = (distanceA <= distanceB && distanceA <= distanceC) ? a
                                   : distanceB <= distanceC                          ? b
                                                                                     : c;
    return {std::uint8_t(x - a), std::uint8_t(x - b), std::uint8_t(x - mean), std::uint8_t(x - predicted)};
}

// The sums of the five filters of one row of 4-byte pixels over the row
// above. The first pixel has no left neighbour, which every filter reads as
// zero. The rest goes in blocks small enough for 16-bit sums: a byte weighs
// at most 128.
FilterSums filterSums(const std::uint8_t *row, const std::uint8_t *above, std::size_t bytes)
{
    FilterSums sums;
    const std::size_t first = std::min<std::size_t>(bytes, 4);
    for (std::size_t i = 0; i < first; ++i) {
        const Filtered f = filtered(row[i], 0, above[i], 0);
        sums.none += weight(row[i]);
        sums.sub += weight(f.sub);
        sums.up += weight(f.up);
        sums.average += weight(f.average);
        sums.paeth += weight(f.paeth);
    }
    constexpr std::size_t kBlock = 256;
    for (std::size_t start = 4; start < bytes; start += kBlock) {
        const std::size_t end = std::min(bytes, start + kBlock);
        std::uint16_t none = 0, sub = 0, up = 0, average = 0, paeth = 0;
        for (std::size_t i = start; i < end; ++i) {
            const Filtered f = filtered(row[i], row[i - 4], above[i], above[i - 4]);
            none = std::uint16_t(none + weight(row[i]));
            sub = std::uint16_t(sub + weight(f.sub));
            up = std::uint16_t(up + weight(f.up));
            average = std::uint16_t(average + weight(f.average));
            paeth = std::uint16_t(paeth + weight(f.paeth));
        }
        sums.none += none;
        sums.sub += sub;
        sums.up += up;
        sums.average += average;
        sums.paeth += paeth;
    }
    return sums;
}

// libpng tries the filters in the order none, sub, up, average, Paeth and
// keeps a later one only when its sum is strictly smaller. It stops summing
// a filter once the sum passes the best so far, which never changes the
// choice. A one-pixel-wide image leaves it only none and up.
int chosenFilter(const std::uint8_t *row, const std::uint8_t *above, std::size_t bytes, bool oneWide)
{
    const FilterSums sums = filterSums(row, above, bytes);
    int chosen = PNG_FILTER_NONE;
    std::uint32_t least = sums.none;
    const auto consider = [&](int filter, std::uint32_t sum) {
        if (sum < least) {
            least = sum;
            chosen = filter;
        }
    };
    if (!oneWide)
        consider(PNG_FILTER_SUB, sums.sub);
    consider(PNG_FILTER_UP, sums.up);
    if (!oneWide) {
        consider(PNG_FILTER_AVG, sums.average);
        consider(PNG_FILTER_PAETH, sums.paeth);
    }
    return chosen;
}

bool writeHeader(png_structp png, png_infop info, const HeaderPlan &plan, QByteArray *bytes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, bytes, appendToBytes, flushNothing);
    png_set_IHDR(png, info, plan.width, plan.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 0, 0);
    if (plan.hasProfile)
        png_set_iCCP(png, info, plan.profileName, PNG_COMPRESSION_TYPE_BASE, plan.profile, plan.profileSize);
    // The rows are handed over as QImage keeps ARGB32: one word a pixel,
    // alpha in the high byte, so blue first in memory on a little-endian
    // machine and alpha first on a big-endian one.
    if (QSysInfo::ByteOrder == QSysInfo::BigEndian)
        png_set_swap_alpha(png);
    else
        png_set_bgr(png);
    if (plan.offset.x() != 0 || plan.offset.y() != 0)
        png_set_oFFs(png, info, plan.offset.x(), plan.offset.y(), PNG_OFFSET_PIXEL);
    if (plan.dotsPerMeterX > 0 || plan.dotsPerMeterY > 0)
        png_set_pHYs(png, info, png_uint_32(plan.dotsPerMeterX), png_uint_32(plan.dotsPerMeterY),
                     PNG_RESOLUTION_METER);
    if (plan.textCount > 0)
        png_set_text(png, info, plan.texts, plan.textCount);
    png_write_info(png, info);
    png_set_packing(png);
    return true;
}

// Rows of straight ARGB32, the first with above as the row over it (nullptr
// for the image's first row). The first row is left to libpng's own choice
// among all filters: that way the filters allowed, and the zlib strategy
// libpng settles on when the first row starts the stream, are its defaults.
bool writeRows(png_structp png, const uchar *first, qsizetype bytesPerLine, int rows, const uchar *above,
               png_uint_32 width)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    const std::size_t bytes = std::size_t(width) * 4;
    for (int y = 0; y < rows; ++y) {
        const uchar *row = first + y * bytesPerLine;
        const uchar *over = y == 0 ? above : row - bytesPerLine;
        if (over)
            png_set_filter(png, PNG_FILTER_TYPE_BASE, chosenFilter(row, over, bytes, width == 1));
        png_write_row(png, row);
    }
    return true;
}

bool writeEnd(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_end(png, info);
    return true;
}

QByteArray encodeThroughQt(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", -1);
    return bytes;
}

// Rows converted at a time: below the size at which Qt would split the
// conversion over its thread pool, whose threads may all be busy with the
// other scopes.
int rowsPerBand(int width)
{
    return std::max(1, 65536 / std::max(1, width));
}

} // namespace

QByteArray encodePng(const QImage &canvas)
{
    if (canvas.isNull())
        return {};
    const QImage::Format format = canvas.format();
    if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_ARGB32)
        return encodeThroughQt(canvas);

    HeaderPlan plan;
    plan.width = png_uint_32(canvas.width());
    plan.height = png_uint_32(canvas.height());
    const QColorSpace colourSpace = canvas.colorSpace();
    QByteArray profileName;
    QByteArray profile;
    if (colourSpace.isValid()) {
        profileName = colourSpace.description().toLatin1();
        if (profileName.isEmpty())
            profileName = QByteArrayLiteral("Custom");
        profile = colourSpace.iccProfile();
        plan.hasProfile = true;
        plan.profileName = profileName.constData();
        plan.profile = reinterpret_cast<const uchar *>(profile.constData());
        plan.profileSize = png_uint_32(profile.size());
    }
    plan.offset = canvas.offset();
    plan.dotsPerMeterX = canvas.dotsPerMeterX();
    plan.dotsPerMeterY = canvas.dotsPerMeterY();
    const std::vector<TextChunk> chunks = textChunksOf(canvas);
    std::vector<png_text> texts = pngTexts(chunks);
    plan.texts = texts.data();
    plan.textCount = int(texts.size());

    QByteArray bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stopEncoding, ignoreWarning);
    if (!png)
        return bytes;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return bytes;
    }
    png_set_benign_errors(png, 1);

    bool written = writeHeader(png, info, plan, &bytes);
    const int height = canvas.height();
    const qsizetype bytesPerLine = canvas.bytesPerLine();
    if (format == QImage::Format_ARGB32) {
        written = written && writeRows(png, canvas.constBits(), bytesPerLine, height, nullptr, plan.width);
    } else {
        const int band = rowsPerBand(canvas.width());
        QImage previous;
        for (int top = 0; written && top < height; top += band) {
            const int rows = std::min(band, height - top);
            const QImage source(canvas.constScanLine(top), canvas.width(), rows, bytesPerLine, format);
            QImage straight = source.convertToFormat(QImage::Format_ARGB32);
            const uchar *above = previous.isNull() ? nullptr : previous.constScanLine(previous.height() - 1);
            written = writeRows(png, straight.constBits(), straight.bytesPerLine(), rows, above, plan.width);
            previous = std::move(straight);
        }
    }
    if (written)
        writeEnd(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}
