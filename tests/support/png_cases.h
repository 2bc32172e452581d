/*
 * Turns a PngLayout into a finished PNG in memory and pairs it with what a reader is expected to
 * do with it. encodePng fills packed rows, a palette and alphas from the layout, passes pointers
 * to them to writePng through PreparedImage, and gets the file back in a byte array, empty on
 * failure. The chunk helpers then cut, replace or insert chunks in copies of such finished bytes,
 * which is how most damaged files are made. They find a chunk by type and, except for findChunk
 * and hasChunk, expect it to be there. Noise is seeded from the layout, so the same layout yields
 * the same pixels, and allCases joins the groups into one list.
 */
#pragma once

// PNG files of every colour type, depth and transparency Qt's reader treats
// differently, with the chunks and the damage that change how a read ends,
// written in-process with libpng from textured content (gradients with
// noise, so that filters, every sample value and every byte of 16-bit
// samples are exercised). Header-only: link PNG::PNG and Qt6::Gui.

#include <QByteArray>
#include <QColorSpace>
#include <QList>
#include <QSize>
#include <QString>
#include <QtEndian>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <vector>

namespace png_cases {

struct PngCase
{
    QString name;
    QByteArray pngBytes;
    bool qtReads = true;       // Qt 6.4.2's reader decodes it
    bool bandDecodable = true; // false: the band decoder leaves it to the whole-image decode
};

// On a palette image Key means an alpha for each entry, not one transparent colour; on grey and
// RGB it is a single colour.
enum class Trns { None, Key, Partial }; // Partial: alphas for part of a palette

struct PngLayout
{
    // 37 is no multiple of 8, so packed rows end inside a byte: at 1 bit they take 5 bytes with 3
    // bits to spare.
    int width = 37;
    int height = 29;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    Trns trns = Trns::None;
    int trnsGrey = -1;        // the transparent grey; -1: a third of the range (black at 1 bit)
    int paletteEntries = 0;   // 0: as many as the depth holds
    // Lets samples use the full range of the depth even where the palette is shorter; otherwise
    // they stop at its last entry.
    bool indicesPastPalette = false;
    bool interlaced = false;
    bool gamma = false;       // gAMA
    bool chromaticities = false; // cHRM
    bool srgb = false;        // sRGB
    QByteArray iccProfile;    // iCCP when not empty
    bool textBefore = false;  // tEXt before the image data
    bool textAfter = false;   // tEXt and zTXt after it
    int idatBytes = 0;        // the most data per IDAT chunk; 0: libpng's default
};

// --- chunk surgery ---------------------------------------------------------

struct ChunkSpan
{
    // Stays -1 when no chunk of the type was found.
    qsizetype offset = -1; // of the length field
    quint32 length = 0;
};

// The CRC-32 that PNG uses, worked out bit by bit with the reflected polynomial. The caller picks
// the range, which for a chunk is its type and data but not its length field.
inline quint32 crc32Of(const QByteArray &bytes, qsizetype from, qsizetype count)
{
    quint32 crc = 0xffffffffu;
    for (qsizetype i = from; i < from + count; ++i) {
        crc ^= uchar(bytes[i]);
        // The mask 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

// Lays out a whole chunk: big-endian length, type, data, CRC. Exactly four bytes of the type are
// read, and empty data gives a valid chunk of 12 bytes.
inline QByteArray chunk(const char type[4], const QByteArray &data)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(quint32(data.size()), bytes.data());
    bytes.append(type, 4).append(data);
    QByteArray crc(4, '\0');
    // The CRC starts at byte 4, past the length field, so it has to be computed after the type and
    // data are appended.
    qToBigEndian(crc32Of(bytes, 4, bytes.size() - 4), crc.data());
    return bytes + crc;
}

// The first chunk of a type, or (with last) the last one.
inline ChunkSpan findChunk(const QByteArray &png, const char type[4], bool last = false)
{
    ChunkSpan found;
    // The first chunk follows the 8-byte PNG signature.
    qsizetype offset = 8;
    // Only the length and type must be present, so a chunk whose data is cut off can still be
    // found.
    while (offset + 8 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + offset);
        if (png.mid(offset + 4, 4) == QByteArray(type, 4)) {
            found = {offset, length};
            if (!last)
                break;
        }
        // Length, type and CRC add 12 bytes to the data. The length is widened first so that the
        // sum is not done in 32 bits where qsizetype is wider.
        offset += 12 + qsizetype(length);
    }
    return found;
}

inline bool hasChunk(const QByteArray &png, const char type[4])
{
    return findChunk(png, type).offset >= 0;
}

// Changes the last of the four CRC bytes and leaves the data intact. XOR with a nonzero value
// cannot give the old byte back, so the CRC is certain to differ. The chunk must exist.
inline QByteArray withBadCrc(QByteArray png, const char type[4])
{
    const ChunkSpan span = findChunk(png, type);
    png[span.offset + 8 + span.length + 3] = char(png[span.offset + 8 + span.length + 3] ^ 0x5a);
    return png;
}

// keptBytes counts from the chunk's length field: 0 drops the chunk and what follows it, 6 keeps
// the length and half the type, and 8 + n keeps n bytes of data. The chunk must exist.
inline QByteArray cutInside(const QByteArray &png, const char type[4], int keptBytes)
{
    const ChunkSpan span = findChunk(png, type);
    return png.left(span.offset + keptBytes);
}

inline QByteArray withoutChunk(QByteArray png, const char type[4])
{
    const ChunkSpan span = findChunk(png, type);
    return png.remove(span.offset, 12 + qsizetype(span.length));
}

// Inserts ahead of the first chunk of the given type, so with IDAT the new chunk lands before all
// the image data.
inline QByteArray withChunkBefore(QByteArray png, const char before[4], const QByteArray &newChunk)
{
    return png.insert(findChunk(png, before).offset, newChunk);
}

// The replacement is built by chunk(), so its length and CRC match the new data and a reader meets
// the altered content rather than a CRC error.
inline QByteArray withChunkData(QByteArray png, const char type[4], const QByteArray &data)
{
    const ChunkSpan span = findChunk(png, type);
    return png.replace(span.offset, 12 + qsizetype(span.length), chunk(type, data));
}

inline QByteArray chunkData(const QByteArray &png, const char type[4])
{
    const ChunkSpan span = findChunk(png, type);
    return png.mid(span.offset + 8, qsizetype(span.length));
}

// Every chunk's CRC recomputed, so that damage inside a chunk reaches the
// decoder instead of stopping at the CRC check.
inline QByteArray withFixedCrcs(QByteArray png)
{
    qsizetype offset = 8;
    while (offset + 8 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + offset);
        const qsizetype crcOffset = offset + 8 + qsizetype(length);
        // Stops at a length beyond PNG's limit of 2^31 - 1 or at a chunk that runs past the end.
        // The bytes from there on stay as they were.
        if (length > 0x7fffffffu || crcOffset + 4 > png.size())
            break;
        // The CRC covers the 4 type bytes as well as the data, hence length + 4.
        qToBigEndian(crc32Of(png, offset + 4, qsizetype(length) + 4), png.data() + crcOffset);
        offset = crcOffset + 4;
    }
    return png;
}

// The IHDR stating fewer rows than the image data holds.
inline QByteArray withStatedHeight(const QByteArray &png, quint32 height)
{
    QByteArray header = chunkData(png, "IHDR");
    // IHDR data begins with four bytes of width, then four of height. Stating 20 for an image of
    // 29 rows leaves the data of 9 rows over.
    qToBigEndian(height, header.data() + 4);
    return withChunkData(png, "IHDR", header);
}

// --- content ---------------------------------------------------------------

inline int channelsOf(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    // Grey and palette images both store one sample per pixel.
    default:
        return 1;
    }
}

inline int paletteEntriesOf(const PngLayout &layout)
{
    // Without a stated count the palette fills the depth, 16 entries at 4 bits, capped at the 256
    // that PNG allows.
    return layout.paletteEntries > 0 ? layout.paletteEntries : std::min(256, 1 << layout.bitDepth);
}

// The largest sample value written: a palette's last entry, or past it.
inline quint32 sampleRange(const PngLayout &layout)
{
    // With 7 entries at 8 bits this gives 6, so indices stay valid. With indicesPastPalette it is
    // 255 whatever the palette holds.
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE && !layout.indicesPastPalette)
        return quint32(paletteEntriesOf(layout) - 1);
    return (quint32(1) << layout.bitDepth) - 1;
}

// The colour a tRNS chunk marks transparent, one value per channel.
inline quint32 keySample(const PngLayout &layout, int channel)
{
    const quint32 range = sampleRange(layout);
    if (layout.colorType == PNG_COLOR_TYPE_GRAY && layout.trnsGrey >= 0)
        return quint32(layout.trnsGrey);
    // Different divisors keep the three channels apart: at 8 bits the RGB key is 85, 127, 51. In
    // 1-bit grey, 1 / 3 is 0, which is black. The pixels and the tRNS chunk both take their key
    // from here, so they agree.
    const quint32 divisors[3] = {3, 2, 5};
    return range / divisors[channel % 3];
}

inline quint32 nextNoise(quint32 &state)
{
    // A linear congruential generator modulo 2^32. Its low bits repeat after short periods, so
    // they are shifted out before use.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// A gradient per channel with noise of about a twelfth of the range; a
// regular sprinkle of the tRNS key colour, so that transparency shows.
inline quint32 textureSample(const PngLayout &layout, int x, int y, int channel, quint32 &noise)
{
    const quint32 range = sampleRange(layout);
    // In a row this picks one pixel in 11, shifting from row to row: x = 0, 11, 22 in row 0 and x
    // = 7, 18, 29 in row 1. The test is the same for each colour channel, so the whole pixel
    // matches the key; alpha in channel 3 is left out. No noise is drawn for these samples.
    if (layout.trns == Trns::Key && channel < 3 && (x * 3 + y) % 11 == 0)
        return keySample(layout, channel);
    // A single column or row would divide by zero, so it takes the middle of the gradient.
    const double across = layout.width > 1 ? double(x) / (layout.width - 1) : 0.5;
    const double down = layout.height > 1 ? double(y) / (layout.height - 1) : 0.5;
    const double shapes[4] = {across, down, (across + down) / 2, 1.0 - across * down};
    // At least 1, since range / 12 is 0 at low depths and the noise would vanish. At 8 bits it is
    // 21.
    const qint64 amplitude = std::max<qint64>(1, range / 12);
    // At 8 bits the remainder runs from 0 to 42, which gives a jitter of -21 to 21. The arithmetic
    // is signed because the result can be negative.
    const qint64 jitter = qint64(nextNoise(noise) % quint32(2 * amplitude + 1)) - amplitude;
    const qint64 value = qint64(shapes[channel % 4] * range + 0.5) + jitter;
    // Jitter can push the value below 0 or past the range at the ends of a gradient; a plain cast
    // would then wrap or give a sample too large for its depth.
    return quint32(std::clamp<qint64>(value, 0, range));
}

// Packs the samples as PNG stores them, without filter bytes. rowBytes must be the packed row size
// for the same layout, rounded up to whole bytes.
inline std::vector<png_byte> textureRows(const PngLayout &layout, size_t rowBytes)
{
    // Starts at zero because samples below 8 bits are ORed in, which also leaves the spare bits at
    // a row's end zero.
    std::vector<png_byte> rows(rowBytes * size_t(layout.height), 0);
    const int channels = channelsOf(layout.colorType);
    // Seeded from size, colour type and depth, not from transparency, so layouts that differ only
    // in trns start from the same noise.
    quint32 noise = quint32(layout.width * 7919 + layout.height * 104729 + layout.colorType * 31 + layout.bitDepth);
    for (int y = 0; y < layout.height; ++y) {
        png_byte *row = rows.data() + size_t(y) * rowBytes;
        for (int x = 0; x < layout.width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const quint32 sample = textureSample(layout, x, y, c, noise);
                const size_t index = size_t(x) * size_t(channels) + size_t(c);
                if (layout.bitDepth == 16) {
                    // PNG stores 16-bit samples with the high byte first.
                    row[2 * index] = png_byte(sample >> 8);
                    row[2 * index + 1] = png_byte(sample);
                } else if (layout.bitDepth == 8) {
                    row[index] = png_byte(sample);
                } else {
                    const size_t bit = index * size_t(layout.bitDepth);
                    // The leftmost pixel sits in the highest bits: at 2 bits, sample 1 starts at
                    // bit 2 and shifts left by 8 - 2 - 2 = 4.
                    row[bit / 8] |= png_byte(sample << (8 - layout.bitDepth - int(bit % 8)));
                }
            }
        }
    }
    return rows;
}

inline std::vector<png_color> paletteOf(const PngLayout &layout)
{
    std::vector<png_color> palette(size_t(paletteEntriesOf(layout)));
    // The values wrap at 256. The multipliers are odd, so no component repeats within 256 entries
    // and a wrong index shows as a wrong colour.
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = {png_byte(i * 37 + 11), png_byte(255 - i * 13), png_byte(i * 101 + 7)};
    return palette;
}

inline std::vector<png_byte> paletteAlphas(const PngLayout &layout)
{
    const size_t entries = size_t(paletteEntriesOf(layout));
    // Partial covers half the entries, rounded down but at least one: 7 entries get 3 alphas. PNG
    // treats entries without an alpha as opaque.
    std::vector<png_byte> alphas(layout.trns == Trns::Partial ? std::max<size_t>(1, entries / 2) : entries);
    for (size_t i = 0; i < alphas.size(); ++i)
        alphas[i] = png_byte(i * 53 + 3);
    return alphas;
}

// --- writing ---------------------------------------------------------------

inline void appendPngBytes(png_structp png, png_bytep data, size_t length)
{
    // The io pointer is the output array that writePng registers with png_set_write_fn.
    static_cast<QByteArray *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

// Memory needs no flushing, but the function must be given: for a null one libpng uses its
// default, which takes the io pointer for a FILE.
inline void flushNothing(png_structp) {}

// libpng's error handler must not return, so this jumps to the setjmp in writePng, which cleans up
// and returns false. The message is dropped.
inline void stopWriting(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

inline void ignoreWritingWarning(png_structp, png_const_charp) {}

// Everything the writer needs, prepared outside the function that holds
// libpng's jump point (which must hold nothing with a destructor).
struct PreparedImage
{
    // All the pointers borrow from encodePng's locals and from its caller's layout, so they are
    // valid only during the writePng call.
    const PngLayout *layout;
    png_bytepp rows;
    const png_color *palette;
    int paletteEntries;
    const png_byte *alphas;
    int alphaCount;
    // Null when no text is wanted; otherwise writePng reads one entry here and two from textAfter.
    png_text *textBefore;
    png_text *textAfter;
    QByteArray *output;
};

inline void setTransparency(png_structp png, png_infop info, const PreparedImage &image)
{
    const PngLayout &layout = *image.layout;
    if (layout.trns == Trns::None)
        return;
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
        // alphaCount already tells Partial from Key, so both go the same way.
        png_set_tRNS(png, info, image.alphas, image.alphaCount, nullptr);
        return;
    }
    // libpng reads gray for grey images and the other three for RGB, so filling all of them serves
    // both. Layouts with an alpha channel must keep Trns::None, as PNG forbids tRNS there.
    png_color_16 key{};
    key.gray = png_uint_16(keySample(layout, 0));
    key.red = png_uint_16(keySample(layout, 0));
    key.green = png_uint_16(keySample(layout, 1));
    key.blue = png_uint_16(keySample(layout, 2));
    png_set_tRNS(png, info, nullptr, 0, &key);
}

inline void setColourChunks(png_structp png, png_infop info, const PngLayout &layout)
{
    // The fixed-point setters take values times 100000, so 80000 states a gamma of 0.8. The
    // chromaticities below come as x, y pairs for white, red, green and blue.
    if (layout.gamma)
        png_set_gAMA_fixed(png, info, 80000);
    if (layout.chromaticities)
        png_set_cHRM_fixed(png, info, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
    if (layout.srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // libpng may reject a profile with no more than a warning, so encodePng checks afterwards that
    // the chunk was written.
    if (!layout.iccProfile.isEmpty())
        png_set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(layout.iccProfile.constData()),
                     png_uint_32(layout.iccProfile.size()));
}

// Returns false on any libpng error, possibly with part of a file already in the output, so the
// caller must discard that. The write struct is destroyed on each path out once it exists.
inline bool writePng(const PreparedImage &image)
{
    const PngLayout &layout = *image.layout;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stopWriting, ignoreWritingWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // An error during writing comes back here with a nonzero value. png and info are assigned
    // before this point and not changed until they are destroyed, so their values are still
    // defined after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, image.output, appendPngBytes, flushNothing);
    // Benign errors become warnings, which are then ignored. libpng reports a palette index past
    // the entries as such an error when the file ends, and those cases would otherwise fail to
    // encode.
    png_set_benign_errors(png, 1);
    if (layout.indicesPastPalette)
        png_set_check_for_invalid_index(png, 1);
    // The compression buffer sets how much one IDAT chunk can carry, so its size has to be chosen
    // before image data is written.
    if (layout.idatBytes > 0)
        png_set_compression_buffer_size(png, size_t(layout.idatBytes));
    // IHDR goes first because later setters consult the colour type and depth.
    png_set_IHDR(png, info, png_uint_32(layout.width), png_uint_32(layout.height), layout.bitDepth, layout.colorType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, image.palette, image.paletteEntries);
    setTransparency(png, info, image);
    setColourChunks(png, info, layout);
    // Set before png_write_info, so that the text comes out ahead of the image data.
    if (image.textBefore)
        png_set_text(png, info, image.textBefore, 1);
    png_write_info(png, info);
    // Takes the rows of the whole image and makes the Adam7 passes itself when interlacing is on.
    png_write_image(png, image.rows);
    // Added after the image, so png_write_end writes it behind the IDAT chunks. Text written
    // earlier is marked as done and not repeated.
    if (image.textAfter)
        png_set_text(png, info, image.textAfter, 2);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Owns all the buffers the writer points into and keeps them alive until it returns. An empty
// result means that encoding failed.
inline QByteArray encodePng(const PngLayout &layout)
{
    // Rounded up to whole bytes: 37 pixels of 1 bit give (37 + 7) / 8 = 5.
    const size_t rowBytes = (size_t(layout.width) * size_t(channelsOf(layout.colorType)) * size_t(layout.bitDepth) + 7) / 8;
    std::vector<png_byte> pixels = textureRows(layout, rowBytes);
    std::vector<png_bytep> rows(size_t(layout.height));
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = pixels.data() + y * rowBytes;
    const std::vector<png_color> palette = paletteOf(layout);
    const std::vector<png_byte> alphas = paletteAlphas(layout);
    // Writable arrays, because png_text holds non-const pointers. The lengths below leave out the
    // terminating zero.
    char key[] = "Comment", value[] = "written before the image data";
    char laterKey[] = "Title", laterValue[] = "written after the image data";
    char longKey[] = "Description";
    QByteArray longText = QByteArray("compressed text after the image data; ").repeated(8);
    png_text before[1] = {{PNG_TEXT_COMPRESSION_NONE, key, value, sizeof(value) - 1, 0, nullptr, nullptr}};
    png_text after[2] = {{PNG_TEXT_COMPRESSION_NONE, laterKey, laterValue, sizeof(laterValue) - 1, 0, nullptr, nullptr},
                         {PNG_TEXT_COMPRESSION_zTXt, longKey, longText.data(), size_t(longText.size()), 0, nullptr,
                          nullptr}};
    QByteArray output;
    const PreparedImage image{&layout,
                              rows.data(),
                              palette.data(),
                              int(palette.size()),
                              alphas.data(),
                              int(alphas.size()),
                              layout.textBefore ? before : nullptr,
                              layout.textAfter ? after : nullptr,
                              &output};
    if (!writePng(image))
        return QByteArray();
    // A chunk libpng declined to write would leave a case testing nothing.
    if (!layout.iccProfile.isEmpty() && !hasChunk(output, "iCCP"))
        return QByteArray();
    return output;
}

// --- the cases -------------------------------------------------------------

inline PngLayout pngLayout(int colorType, int bitDepth, Trns trns = Trns::None)
{
    PngLayout layout;
    layout.colorType = colorType;
    layout.bitDepth = bitDepth;
    layout.trns = trns;
    return layout;
}

inline QString describe(const PngLayout &layout)
{
    // Indexed by libpng's colour type values, of which 1 and 5 do not exist. kTrns follows the
    // order of Trns.
    static const char *const kTypes[] = {"grey", "?", "rgb", "palette", "grey-alpha", "?", "rgba"};
    static const char *const kTrns[] = {"", " tRNS", " partial tRNS"};
    return QStringLiteral("%1 %2-bit%3 %4x%5")
        .arg(QLatin1String(kTypes[layout.colorType]))
        .arg(layout.bitDepth)
        .arg(QLatin1String(kTrns[int(layout.trns)]))
        .arg(layout.width)
        .arg(layout.height);
}

// Marks the file as readable by Qt. If encoding fails, the bytes are empty while qtReads stays
// true.
inline PngCase imageCase(const QString &name, const PngLayout &layout, bool bandDecodable = true)
{
    return {name, encodePng(layout), true, bandDecodable};
}

inline PngCase imageCase(const PngLayout &layout)
{
    return imageCase(describe(layout), layout);
}

// Every colour type, depth and transparency Qt's reader maps to its own
// format or colour table.
inline QList<PngCase> formatCases()
{
    QList<PngCase> cases;
    for (int depth : {1, 2, 4, 8, 16}) {
        for (Trns trns : {Trns::None, Trns::Key})
            cases.append(imageCase(pngLayout(PNG_COLOR_TYPE_GRAY, depth, trns)));
    }
    PngLayout whiteKey = pngLayout(PNG_COLOR_TYPE_GRAY, 1, Trns::Key);
    // The default key at 1 bit is black, so white has to be asked for.
    whiteKey.trnsGrey = 1;
    cases.append(imageCase(QStringLiteral("grey 1-bit, white transparent"), whiteKey));
    for (int depth : {8, 16}) {
        cases.append(imageCase(pngLayout(PNG_COLOR_TYPE_GRAY_ALPHA, depth)));
        cases.append(imageCase(pngLayout(PNG_COLOR_TYPE_RGB, depth)));
        cases.append(imageCase(pngLayout(PNG_COLOR_TYPE_RGB, depth, Trns::Key)));
        cases.append(imageCase(pngLayout(PNG_COLOR_TYPE_RGB_ALPHA, depth)));
    }
    // At 1 bit, Partial gives an alpha to the first of the two entries and leaves the second
    // opaque.
    for (int depth : {1, 2, 4, 8}) {
        for (Trns trns : {Trns::None, Trns::Key, Trns::Partial})
            cases.append(imageCase(pngLayout(PNG_COLOR_TYPE_PALETTE, depth, trns)));
    }
    return cases;
}

// Palettes with fewer entries than the indices reach: Qt's reader sets such
// indices to 0 in Indexed8, and leaves a Mono index to a zero table entry.
inline QList<PngCase> paletteCases()
{
    QList<PngCase> cases;
    const struct
    {
        int depth;
        int entries;
        Trns trns;
    } shortPalettes[] = {{1, 1, Trns::None}, {2, 3, Trns::None}, {4, 5, Trns::Partial}, {8, 100, Trns::None},
                         {8, 200, Trns::Key}};
    for (const auto &palette : shortPalettes) {
        PngLayout layout = pngLayout(PNG_COLOR_TYPE_PALETTE, palette.depth, palette.trns);
        layout.paletteEntries = palette.entries;
        // Without this the samples would stop at the last entry. With 3 entries at 2 bits, they
        // now reach index 3.
        layout.indicesPastPalette = true;
        cases.append(imageCase(describe(layout) + QStringLiteral(", indices past %1 entries").arg(palette.entries), layout));
    }
    PngLayout small = pngLayout(PNG_COLOR_TYPE_PALETTE, 8, Trns::Partial);
    // Indices stay within 0 to 6 here; the first 3 entries have alphas and the other 4 are opaque.
    small.paletteEntries = 7;
    cases.append(imageCase(describe(small) + QStringLiteral(", 7 entries"), small));
    return cases;
}

// The sizes around band boundaries and byte boundaries of packed rows.
inline QList<PngCase> sizeCases()
{
    QList<PngCase> cases;
    const PngLayout kinds[] = {pngLayout(PNG_COLOR_TYPE_GRAY, 1), pngLayout(PNG_COLOR_TYPE_PALETTE, 4),
                               pngLayout(PNG_COLOR_TYPE_GRAY, 2, Trns::Key), pngLayout(PNG_COLOR_TYPE_RGB, 8),
                               pngLayout(PNG_COLOR_TYPE_RGB, 16, Trns::Key),
                               pngLayout(PNG_COLOR_TYPE_RGB_ALPHA, 16)};
    // Widths of 9 and 13 leave packed rows ending inside a byte, and 1x1 takes the middle of both
    // gradients. Heights of 6, 8, 15 and 17 lie close to multiples of 8 or 16.
    const QSize sizes[] = {{1, 1}, {3, 777}, {13, 6}, {13, 8}, {9, 15}, {9, 17}, {777, 3}};
    for (const PngLayout &kind : kinds) {
        for (QSize size : sizes) {
            PngLayout layout = kind;
            layout.width = size.width();
            layout.height = size.height();
            cases.append(imageCase(layout));
        }
    }
    return cases;
}

// Chunks that describe the colours or carry text: none changes the pixels.
inline QList<PngCase> chunkCases()
{
    QList<PngCase> cases;
    PngLayout layout = pngLayout(PNG_COLOR_TYPE_RGB, 8);
    layout.gamma = true;
    cases.append(imageCase(QStringLiteral("gAMA"), layout));
    // The layout is reused, so gamma is still set and this case carries both chunks.
    layout.chromaticities = true;
    cases.append(imageCase(QStringLiteral("gAMA and cHRM"), layout));
    PngLayout greyGamma = pngLayout(PNG_COLOR_TYPE_GRAY, 16);
    greyGamma.gamma = true;
    cases.append(imageCase(QStringLiteral("grey 16-bit, gAMA"), greyGamma));
    PngLayout srgb = pngLayout(PNG_COLOR_TYPE_RGB_ALPHA, 8);
    srgb.srgb = true;
    cases.append(imageCase(QStringLiteral("sRGB"), srgb));
    PngLayout icc = pngLayout(PNG_COLOR_TYPE_RGB, 16);
    icc.iccProfile = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    icc.gamma = true;
    cases.append(imageCase(QStringLiteral("iCCP (Adobe RGB) and gAMA"), icc));
    PngLayout paletteIcc = pngLayout(PNG_COLOR_TYPE_PALETTE, 8, Trns::Partial);
    paletteIcc.iccProfile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    cases.append(imageCase(QStringLiteral("palette, iCCP (Display P3)"), paletteIcc));
    PngLayout text = pngLayout(PNG_COLOR_TYPE_GRAY_ALPHA, 8);
    text.textBefore = true;
    text.textAfter = true;
    cases.append(imageCase(QStringLiteral("text before and after the image data"), text));
    PngLayout split = pngLayout(PNG_COLOR_TYPE_RGB_ALPHA, 16);
    // Chunks end wherever the compressed stream reaches 61 bytes, without regard to rows or
    // pixels.
    split.idatBytes = 61;
    cases.append(imageCase(QStringLiteral("image data in 61-byte IDAT chunks"), split));
    return cases;
}

// Interlaced rows arrive in passes over the whole image: whole-image decode.
inline QList<PngCase> interlacedCases()
{
    QList<PngCase> cases;
    for (const PngLayout &kind : {pngLayout(PNG_COLOR_TYPE_RGB, 8), pngLayout(PNG_COLOR_TYPE_PALETTE, 2)}) {
        PngLayout layout = kind;
        layout.interlaced = true;
        // Qt reads these, so only the band decoder's expectation is false.
        cases.append(imageCase(describe(layout) + QStringLiteral(", interlaced"), layout, false));
    }
    return cases;
}

// bandDecodable is true even for files Qt rejects: the band decoder has to reach the failure
// itself rather than pass the file on.
inline PngCase damagedCase(const QString &name, const QByteArray &bytes, bool qtReads)
{
    return {name, bytes, qtReads, true};
}

// Files cut short, with bad CRCs or with chunks out of place: how Qt's read
// ends decides, and the band decoder must end the same way.
inline QList<PngCase> damagedCases()
{
    PngLayout layout = pngLayout(PNG_COLOR_TYPE_RGB, 8);
    layout.gamma = true;
    // The only tEXt in this file follows the image data, so withBadCrc on tEXt hits text after
    // IDAT.
    layout.textAfter = true;
    const QByteArray png = encodePng(layout);
    // Has no gamma or text, so IEND directly follows the image data.
    const QByteArray plain = encodePng(pngLayout(PNG_COLOR_TYPE_GRAY, 8));
    const ChunkSpan idat = findChunk(plain, "IDAT");
    const QByteArray idatData = chunkData(plain, "IDAT");
    // IEND is 12 bytes long, so chopping 4 removes just its CRC. Keeping 8 + length + 2 bytes of
    // IDAT leaves half its CRC. The first letter of a chunk type decides whether a reader may skip
    // it: lower case is ancillary, upper case critical. The tRNS grey is 0x0020 = 32, above the 15
    // that 4 bits hold; it is inserted by hand with an explicit length, since its first byte is
    // zero.
    return {
        damagedCase(QStringLiteral("cut in IDAT"), cutInside(png, "IDAT", 8 + int(chunkData(png, "IDAT").size() / 2)),
                    false),
        damagedCase(QStringLiteral("cut in the IDAT CRC"), cutInside(plain, "IDAT", 8 + int(idat.length) + 2), false),
        damagedCase(QStringLiteral("cut before IEND"), cutInside(png, "IEND", 0), false),
        damagedCase(QStringLiteral("IEND without its type"), cutInside(plain, "IEND", 6), false),
        damagedCase(QStringLiteral("IEND missing"), withoutChunk(png, "IEND"), false),
        damagedCase(QStringLiteral("IEND CRC missing"), png.chopped(4), true),
        damagedCase(QStringLiteral("IEND CRC cut to 2 bytes"), plain.chopped(2), true),
        damagedCase(QStringLiteral("bad IDAT CRC"), withBadCrc(png, "IDAT"), false),
        damagedCase(QStringLiteral("bad IEND CRC"), withBadCrc(plain, "IEND"), false),
        damagedCase(QStringLiteral("bad gAMA CRC"), withBadCrc(png, "gAMA"), true),
        damagedCase(QStringLiteral("bad CRC in text after IDAT"), withBadCrc(png, "tEXt"), true),
        damagedCase(QStringLiteral("bytes after IEND"), plain + QByteArray("trailing bytes"), true),
        damagedCase(QStringLiteral("unknown ancillary chunk"),
                    withChunkBefore(plain, "IDAT", chunk("vnTr", QByteArray("private data"))), true),
        damagedCase(QStringLiteral("unknown critical chunk"),
                    withChunkBefore(plain, "IDAT", chunk("VNTR", QByteArray("private data"))), false),
        damagedCase(QStringLiteral("image data ends early"), withChunkData(plain, "IDAT", idatData.left(idatData.size() / 2)),
                    false),
        damagedCase(QStringLiteral("image data for more rows than stated"), withStatedHeight(plain, 20), true),
        damagedCase(QStringLiteral("grey 4-bit, tRNS grey past the depth"),
                    withChunkBefore(encodePng(pngLayout(PNG_COLOR_TYPE_GRAY, 4)), "IDAT",
                                    chunk("tRNS", QByteArray("\x00\x20", 2))),
                    true),
        damagedCase(QStringLiteral("not a PNG"), QByteArray("\x89PNG\r\n\x1a\n but not one"), false),
        damagedCase(QStringLiteral("signature only"), plain.left(8), false),
    };
}

// Encodes every file anew on each call, so a caller that needs the list more than once does better
// to keep it.
inline QList<PngCase> allCases()
{
    QList<PngCase> cases = formatCases();
    cases += paletteCases();
    cases += sizeCases();
    cases += chunkCases();
    cases += interlacedCases();
    cases += damagedCases();
    return cases;
}

} // namespace png_cases
