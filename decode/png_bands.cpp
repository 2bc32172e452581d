#include "decode/png_bands.h"

#include "decode/band_loop.h"
#include "decode/png_reading.h"

#include <QList>
#include <QSysInfo>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace {

constexpr bool kLittleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;

struct PngHeader
{
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
};

// How the rows come out of libpng once it is set up as Qt sets it up, and
// what Qt's reader makes of them.
struct RowLayout
{
    QImage::Format format = QImage::Format_Invalid;
    png_uint_32 width = 0;
    int pixelBits = 0;     // per pixel as libpng writes it
    size_t rowBytes = 0;   // per row as libpng writes it
    QRgb table[256] = {};  // the colour table of Mono and Indexed8
    int tableSize = 0;
    int paletteLimit = 256; // indices from this one on are set to 0
};

// Qt's reader builds its table on the image it decodes into, a new
// QImage(size, format): a Mono one starts with black and white, an Indexed8
// one with none. (One on the whole-image decode's huge-page mapping starts
// with none, but a Mono image within the pixel budget is far too small for
// that mapping.)
void startTable(RowLayout &layout, QImage::Format format)
{
    layout.format = format;
    layout.tableSize = 0;
    if (format == QImage::Format_Mono) {
        layout.tableSize = 2;
        layout.table[0] = qRgb(0, 0, 0);
        layout.table[1] = qRgb(255, 255, 255);
    }
}

// QImage::setColorCount's rule: new entries are 0. (No table the reader
// builds has more than 256 entries.)
void setTableSize(RowLayout &layout, int size)
{
    size = std::clamp(size, 0, 256);
    for (int i = layout.tableSize; i < size; ++i)
        layout.table[i] = 0;
    layout.tableSize = size;
}

// QImage::setColor's rule: an index the format cannot hold is ignored, one
// past the table grows it.
void setTableEntry(RowLayout &layout, int index, QRgb colour)
{
    const int formatEntries = layout.format == QImage::Format_Mono ? 2 : 256;
    if (index < 0 || index >= formatEntries)
        return;
    if (index >= layout.tableSize)
        setTableSize(layout, index + 1);
    layout.table[index] = colour;
}

// The grey value marked transparent by a tRNS chunk, or -1.
int transparentGrey(png_structp png, png_infop info)
{
    png_bytep alpha = nullptr;
    int count = 0;
    png_color_16p colour = nullptr;
    if (png_get_tRNS(png, info, &alpha, &count, &colour) && colour)
        return colour->gray;
    return -1;
}

void setUpGrey(png_structp png, png_infop info, const PngHeader &header, RowLayout &layout)
{
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool singleChannel = png_get_channels(png, info) == 1;
    if (header.bitDepth == 1 && singleChannel) {
        // 0 is white in Qt's Mono table, so the bits are inverted.
        png_set_invert_mono(png);
        png_read_update_info(png, info);
        startTable(layout, QImage::Format_Mono);
        setTableEntry(layout, 1, qRgb(0, 0, 0));
        setTableEntry(layout, 0, qRgb(255, 255, 255));
        const int grey = transparentGrey(png, info);
        if (grey == 0)
            setTableEntry(layout, 1, qRgba(0, 0, 0, 0));
        else if (grey == 1)
            setTableEntry(layout, 0, qRgba(255, 255, 255, 0));
    } else if (header.bitDepth == 16 && singleChannel && !hasTrns) {
        layout.format = QImage::Format_Grayscale16;
        png_read_update_info(png, info);
        if (kLittleEndian)
            png_set_swap(png);
    } else if (header.bitDepth == 16) {
        if (!hasTrns)
            png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
        else
            png_set_expand(png);
        png_set_gray_to_rgb(png);
        layout.format = hasTrns ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
        png_read_update_info(png, info);
        if (kLittleEndian)
            png_set_swap(png);
    } else if (header.bitDepth == 8 && !hasTrns) {
        png_set_expand(png);
        layout.format = QImage::Format_Grayscale8;
        png_read_update_info(png, info);
    } else {
        // Fewer than 8 bits, or a transparent grey: the grey levels become
        // the indices of a grey table, and the transparent one is 0.
        if (header.bitDepth < 8)
            png_set_packing(png);
        const int levels = header.bitDepth < 8 ? 1 << header.bitDepth : 256;
        png_read_update_info(png, info);
        startTable(layout, QImage::Format_Indexed8);
        setTableSize(layout, levels);
        for (int i = 0; i < levels; ++i) {
            const int c = i * 255 / (levels - 1);
            setTableEntry(layout, i, qRgba(c, c, c, 0xff));
        }
        const int grey = transparentGrey(png, info);
        if (grey >= 0 && grey < levels)
            setTableEntry(layout, grey, 0);
    }
}

void setUpPalette(png_structp png, png_infop info, const PngHeader &header, RowLayout &layout)
{
    if (header.bitDepth != 1)
        png_set_packing(png);
    png_read_update_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    startTable(layout, bitDepth == 1 ? QImage::Format_Mono : QImage::Format_Indexed8);

    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &palette, &entries);
    setTableSize(layout, layout.format == QImage::Format_Mono ? 2 : entries);
    int i = 0;
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    png_color_16p transparentColour = nullptr;
    if (png_get_tRNS(png, info, &alpha, &alphaCount, &transparentColour) && alpha) {
        for (; i < alphaCount; ++i)
            setTableEntry(layout, i, qRgba(palette[i].red, palette[i].green, palette[i].blue, alpha[i]));
    }
    for (; i < entries; ++i)
        setTableEntry(layout, i, qRgba(palette[i].red, palette[i].green, palette[i].blue, 0xff));

    if (kLittleEndian)
        png_set_bgr(png);
    // Qt's reader sets the indices past its table to 0 in Indexed8 only.
    if (colorType == PNG_COLOR_TYPE_PALETTE && layout.format == QImage::Format_Indexed8)
        layout.paletteLimit = layout.tableSize;
}

void setUpSixteenBitColour(png_structp png, png_infop info, const PngHeader &header, RowLayout &layout)
{
    // An RGB image with a tRNS chunk is read as RGBA64 without being expanded
    // to four channels: libpng writes the first three quarters of each row.
    layout.format = QImage::Format_RGBA64;
    if (!(header.colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
        layout.format = QImage::Format_RGBX64;
    }
    if (!(header.colorType & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    if (kLittleEndian)
        png_set_swap(png);
}

void setUpEightBitColour(png_structp png, png_infop info, const PngHeader &header, RowLayout &layout)
{
    png_set_expand(png);
    if (header.colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    layout.format = QImage::Format_ARGB32;
    if (!(header.colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_filler(png, 0xff, kLittleEndian ? PNG_FILLER_AFTER : PNG_FILLER_BEFORE);
        layout.format = QImage::Format_RGB32;
    }
    if (!kLittleEndian)
        png_set_swap_alpha(png);
    if (kLittleEndian)
        png_set_bgr(png);
    png_read_update_info(png, info);
}

bool readHeader(png_structp png, png_infop info, PngHeader &header)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    png_get_IHDR(png, info, &header.width, &header.height, &header.bitDepth, &header.colorType,
                 &header.interlace, nullptr, nullptr);
    return true;
}

// Sets libpng up as Qt's reader does for this colour type and depth.
bool prepareRows(png_structp png, png_infop info, const PngHeader &header, RowLayout &layout)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_interlace_handling(png);
    png_colorp palette = nullptr;
    int entries = 0;
    if (header.colorType == PNG_COLOR_TYPE_GRAY) {
        setUpGrey(png, info, header, layout);
    } else if (header.colorType == PNG_COLOR_TYPE_PALETTE) {
        // libpng stops before the image data when the palette is missing.
        if (!png_get_PLTE(png, info, &palette, &entries) || entries > 256)
            return false;
        setUpPalette(png, info, header, layout);
    } else if (header.bitDepth == 16) {
        setUpSixteenBitColour(png, info, header, layout);
    } else if (header.bitDepth == 8) {
        setUpEightBitColour(png, info, header, layout);
    } else {
        return false; // no other depth passes libpng's header check
    }
    layout.width = header.width;
    layout.pixelBits = png_get_bit_depth(png, info) * png_get_channels(png, info);
    layout.rowBytes = png_get_rowbytes(png, info);
    return true;
}

// libpng writes no more than the format holds, and exactly what it states.
bool fitsFormat(const RowLayout &layout)
{
    const int formatBits = QImage::toPixelFormat(layout.format).bitsPerPixel();
    const quint64 statedBytes = (quint64(layout.width) * quint64(layout.pixelBits) + 7) / 8;
    return layout.pixelBits > 0 && layout.pixelBits <= formatBits && layout.rowBytes == statedBytes;
}

// One row, as it reads in the zeroed image Qt's reader decodes into: libpng
// keeps the bits past the last pixel of a row that ends inside a byte, and
// leaves the rest of a row wider than it writes (an RGB image with tRNS read
// as RGBA64) as it was.
void readRow(png_structp png, const RowLayout &layout, png_bytep line, size_t lineBytes)
{
    if ((quint64(layout.width) * quint64(layout.pixelBits)) % 8 != 0)
        line[layout.rowBytes - 1] = 0;
    png_read_row(png, line, nullptr);
    std::memset(line + layout.rowBytes, 0, lineBytes - layout.rowBytes);
    if (layout.paletteLimit < 256) {
        for (png_uint_32 x = 0; x < layout.width; ++x) {
            if (line[x] >= layout.paletteLimit)
                line[x] = 0;
        }
    }
}

bool readRows(png_structp png, const RowLayout &layout, uchar *firstLine, qsizetype bytesPerLine, int rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (int y = 0; y < rows; ++y)
        readRow(png, layout, firstLine + y * bytesPerLine, size_t(bytesPerLine));
    return true;
}

// Reads the chunks after the image data and checks the stream ends as a PNG
// must; Qt's read fails when this does.
bool readEnd(png_structp png, png_infop endInfo, PngDeviceSource &source)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    source.readingEnd = true;
    png_read_end(png, endInfo);
    return true;
}

} // namespace

bool decodePngBands(QIODevice &device, BandSink &sink)
{
    PngReadStructs structs;
    if (!structs.isValid())
        return false;
    PngDeviceSource source{&device, false};
    structs.readFrom(source);

    PngHeader header;
    if (!readHeader(structs.png, structs.info, header) || header.interlace != PNG_INTERLACE_NONE)
        return false;
    RowLayout layout;
    if (!prepareRows(structs.png, structs.info, header, layout) || !fitsFormat(layout))
        return false;

    BandLayout bands;
    bands.storedSize = QSize(int(header.width), int(header.height));
    bands.format = layout.format;
    bands.colorTable = layout.table;
    bands.colorCount = layout.tableSize;
    const bool delivered = deliverBands(sink, bands, [&](const BandBuffer &band) {
        return size_t(band.bytesPerLine) >= layout.rowBytes
               && readRows(structs.png, layout, band.bits, band.bytesPerLine, band.rows);
    });
    if (!delivered)
        return false;
    return readEnd(structs.png, structs.endInfo, source);
}
