#include "decode/jpeg_bands.h"

#include "decode/band_loop.h"
#include "decode/jpeg_reading.h"

#include <QIODevice>
#include <QImage>

// libjpeg leaves the decode through error_exit (and, for a warning of lost
// image data, emit_message), which here jumps back to the setjmp in
// decodeRows or readThrough. Whatever lives across that jump is trivially
// destructible or owned by the public functions, whose frames the jump never
// crosses; the band loop's frame, which the jump may cross, holds nothing
// with a destructor.

namespace {

// Rows asked of libjpeg at a time, and the scratch rows CMYK comes through.
constexpr int kRowsPerRead = 16;

// The pixel format Qt's reader gives for libjpeg's default output.
QImage::Format formatFor(const jpeg_decompress_struct &info)
{
    switch (info.output_components) {
    case 1:
        return QImage::Format_Grayscale8;
    case 3:
        return info.out_color_space == JCS_RGB ? QImage::Format_RGB32 : QImage::Format_Invalid;
    case 4:
        // Qt's reader converts only CMYK (what YCCK also decodes to), and
        // leaves the rows of any other four-component output unwritten.
        return info.out_color_space == JCS_CMYK ? QImage::Format_RGB32 : QImage::Format_Invalid;
    default:
        return QImage::Format_Invalid;
    }
}

// Qt's conversion, integer division included.
void cmykToRgb32(const JSAMPLE *cmyk, JDIMENSION width, QRgb *out)
{
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4) {
        const int k = cmyk[3];
        out[x] = qRgb(k * cmyk[0] / 255, k * cmyk[1] / 255, k * cmyk[2] / 255);
    }
}

// To be called after the setjmp that libjpeg's errors jump back to.
void readHeader(JpegDecoder &decoder, QIODevice &device)
{
    startJpegDecompress(decoder, device);
    jpeg_read_header(&decoder.info, TRUE);
}

// Fills every row of the band with the next rows of the output. CMYK comes
// through the scratch rows and is converted; the rest is decoded in place
// (the 32-bit words of JCS_EXT_BGRA are 0xFFRRGGBB).
void readBand(jpeg_decompress_struct &info, const BandBuffer &band, JSAMPARRAY scratch)
{
    for (int y = 0; y < band.rows;) {
        JSAMPROW rows[kRowsPerRead];
        const int asked = qMin(kRowsPerRead, band.rows - y);
        for (int i = 0; i < asked; ++i)
            rows[i] = scratch ? scratch[i] : band.line(y + i);
        const int read = int(jpeg_read_scanlines(&info, rows, JDIMENSION(asked)));
        if (read <= 0) // only a suspending source, which this is not, gives none
            (*info.err->error_exit)(reinterpret_cast<j_common_ptr>(&info));
        if (scratch) {
            for (int i = 0; i < read; ++i)
                cmykToRgb32(scratch[i], info.output_width, reinterpret_cast<QRgb *>(band.line(y + i)));
        }
        y += read;
    }
}

// The decode, between the setjmp and any longjmp out of libjpeg. Only
// trivially destructible objects live in this frame and the frames it calls
// libjpeg from.
bool decodeRows(JpegDecoder &decoder, QIODevice &device, BandSink &sink)
{
    jpeg_decompress_struct &info = decoder.info;
    if (setjmp(decoder.error.jump))
        return false;

    readHeader(decoder, device);
    jpeg_calc_output_dimensions(&info);
    const QImage::Format format = formatFor(info);
    if (format == QImage::Format_Invalid)
        return false;
    BandLayout layout;
    layout.storedSize = QSize(int(info.output_width), int(info.output_height));
    layout.format = format;
    if (layout.storedSize.isEmpty())
        return false;

    JSAMPARRAY scratch = nullptr;
    if (info.output_components == 3) {
        info.out_color_space = JCS_EXT_BGRA;
    } else if (info.output_components == 4) {
        scratch = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                            info.output_width * 4, JDIMENSION(kRowsPerRead));
    }
    jpeg_start_decompress(&info);

    const bool delivered = deliverBands(sink, layout, [&](const BandBuffer &band) {
        readBand(info, band, scratch);
        return true;
    });
    if (!delivered)
        return false;
    // Qt's reader also reads on to the end of image marker, and fails on an
    // error there.
    jpeg_finish_decompress(&info);
    return true;
}

// Reads the whole file as the band decode does, to the end of image marker,
// but at an eighth of the size: the coded data and the markers are read
// alike at any scale, so libjpeg meets the same warnings and errors, and the
// rows it hands out are few and short.
bool readThrough(JpegDecoder &decoder, QIODevice &device)
{
    jpeg_decompress_struct &info = decoder.info;
    if (setjmp(decoder.error.jump))
        return false;

    readHeader(decoder, device);
    info.scale_num = 1;
    info.scale_denom = 8;
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * JDIMENSION(info.output_components), 1);
    while (info.output_scanline < info.output_height) {
        if (jpeg_read_scanlines(&info, row, 1) == 0)
            (*info.err->error_exit)(reinterpret_cast<j_common_ptr>(&info));
    }
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace

bool decodeJpegBands(QIODevice &device, BandSink &sink)
{
    const std::unique_ptr<JpegDecoder> decoder = newJpegDecoder();
    const bool decoded = decodeRows(*decoder, device, sink);
    jpeg_destroy_decompress(&decoder->info);
    return decoded;
}

bool jpegDecodesWithoutLoss(QIODevice &device)
{
    const std::unique_ptr<JpegDecoder> decoder = newJpegDecoder();
    const bool whole = readThrough(*decoder, device);
    jpeg_destroy_decompress(&decoder->info);
    return whole;
}
