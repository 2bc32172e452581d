#include "decode/jpeg_bands.h"

#include "decode/band_loop.h"

#include <QBuffer>
#include <QIODevice>
#include <QImage>

#include <csetjmp>
#include <cstdio> // jpeglib.h uses FILE without including it
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

// libjpeg leaves the decode through error_exit (and, for a warning of lost
// image data, emit_message), which here jumps back to the setjmp in
// decodeRows or readThrough. Whatever lives across that jump is trivially
// destructible or owned by the public functions, whose frames the jump never
// crosses; the band loop's frame, which the jump may cross, holds nothing
// with a destructor.

namespace {

// Qt's reader reads 4096 bytes at a time from a device, and hands libjpeg all
// of a QBuffer's data at once. Where the pieces end decides whether libjpeg's
// Huffman decoder takes its fast path, and on some corrupt data its two paths
// decode differently, so the pieces are the same here.
constexpr qint64 kPieceBytes = 4096;

// Rows asked of libjpeg at a time, and the scratch rows CMYK comes through.
constexpr int kRowsPerRead = 16;

struct DeviceSource
{
    jpeg_source_mgr manager; // first: libjpeg's pointer to it is one to the whole
    QIODevice *device;
    const QBuffer *memory;
    JOCTET piece[kPieceBytes];
};

struct ErrorExit
{
    jpeg_error_mgr manager; // first, likewise
    std::jmp_buf jump;
};

// Whether a libjpeg warning means that image data was lost: made up,
// skipped or decoded from data that cannot be right, so the pixels are not
// the file's. Read from where libjpeg-turbo raises each one:
//  - JWRN_JPEG_EOF: the data ended before the end of image marker (libjpeg's
//    own sources say so; the source here says so too, where Qt's reader says
//    nothing); the rest is decoded from a made-up end, as grey.
//  - JWRN_HIT_MARKER: the coded data of a scan ended (a cut, or a marker in
//    its middle) while blocks were still to come; they are decoded as zero.
//  - JWRN_MUST_RESYNC: a restart marker is missing or out of order; blocks
//    are skipped or left empty to find the next one.
//  - JWRN_HUFF_BAD_CODE, JWRN_ARITH_BAD_CODE: a code no table holds; a zero
//    coefficient is made up in its place and the rest of the segment lost.
// The others leave every pixel as the file codes it: JWRN_EXTRANEOUS_DATA
// counts bytes skipped between segments, outside any coded data (or left
// over after the last block of a scan); JWRN_NOT_SEQUENTIAL flags scan
// parameters a sequential decoder ignores (some baseline writers leave them
// zero); JWRN_BOGUS_PROGRESSION flags progressive scans out of order or
// sent twice, every coefficient of which is still decoded as sent (the scan
// cap bounds how many there are); JWRN_JFIF_MAJOR and JWRN_ADOBE_XFORM are
// about header versions; JWRN_BOGUS_ICC comes only from reading an ICC
// profile, which is not done here; JWRN_TOO_MUCH_DATA is about the caller,
// not the file.
bool warningLosesImageData(int code)
{
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
        return true;
    default:
        return false;
    }
}

struct Decoder
{
    jpeg_decompress_struct info;
    ErrorExit error;
    DeviceSource source;
};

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

} // namespace

extern "C" {

static void vantrelJpegInitSource(j_decompress_ptr) {}

static boolean vantrelJpegFillInput(j_decompress_ptr info)
{
    auto *source = reinterpret_cast<DeviceSource *>(info->src);
    qint64 count = 0;
    if (source->memory) {
        const QByteArray &data = source->memory->data();
        const qint64 at = source->memory->pos();
        source->manager.next_input_byte = reinterpret_cast<const JOCTET *>(data.constData()) + at;
        count = data.size() - at;
        source->device->seek(data.size());
    } else {
        source->manager.next_input_byte = source->piece;
        count = source->device->read(reinterpret_cast<char *>(source->piece), kPieceBytes);
    }
    if (count > 0) {
        source->manager.bytes_in_buffer = size_t(count);
        return TRUE;
    }
    // At the end of the data, an end of image marker, as Qt's reader does,
    // and the warning libjpeg's own sources give there, which Qt's omits.
    WARNMS(info, JWRN_JPEG_EOF);
    source->piece[0] = 0xFF;
    source->piece[1] = JPEG_EOI;
    source->manager.next_input_byte = source->piece;
    source->manager.bytes_in_buffer = 2;
    return TRUE;
}

// Reads through what is skipped, as Qt's reader does, so that the pieces
// after it are the same.
static void vantrelJpegSkipInput(j_decompress_ptr info, long count)
{
    jpeg_source_mgr *source = info->src;
    if (count <= 0)
        return;
    while (count > long(source->bytes_in_buffer)) {
        count -= long(source->bytes_in_buffer);
        vantrelJpegFillInput(info);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= size_t(count);
}

static void vantrelJpegTermSource(j_decompress_ptr) {}

static void vantrelJpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorExit *>(info->err)->jump, 1);
}

// A warning that image data was lost ends the decode as an error does: such
// a file is refused, not measured with what libjpeg filled in. Any other
// message is dropped.
static void vantrelJpegEmitMessage(j_common_ptr info, int level)
{
    if (level < 0 && warningLosesImageData(info->err->msg_code))
        vantrelJpegErrorExit(info);
}

} // extern "C"

namespace {

void attachSource(Decoder &decoder, QIODevice &device)
{
    DeviceSource &source = decoder.source;
    source.manager.init_source = vantrelJpegInitSource;
    source.manager.fill_input_buffer = vantrelJpegFillInput;
    source.manager.skip_input_data = vantrelJpegSkipInput;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = vantrelJpegTermSource;
    source.manager.next_input_byte = source.piece;
    source.manager.bytes_in_buffer = 0;
    source.device = &device;
    source.memory = qobject_cast<const QBuffer *>(&device);
    decoder.info.src = &source.manager;
}

// To be called after the setjmp that libjpeg's errors jump back to.
void readHeader(Decoder &decoder, QIODevice &device)
{
    jpeg_create_decompress(&decoder.info);
    attachSource(decoder, device);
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
bool decodeRows(Decoder &decoder, QIODevice &device, BandSink &sink)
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
bool readThrough(Decoder &decoder, QIODevice &device)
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

std::unique_ptr<Decoder> newDecoder()
{
    auto decoder = std::make_unique<Decoder>();
    decoder->info.err = jpeg_std_error(&decoder->error.manager);
    decoder->error.manager.error_exit = vantrelJpegErrorExit;
    decoder->error.manager.emit_message = vantrelJpegEmitMessage;
    return decoder;
}

} // namespace

bool decodeJpegBands(QIODevice &device, BandSink &sink)
{
    const std::unique_ptr<Decoder> decoder = newDecoder();
    const bool decoded = decodeRows(*decoder, device, sink);
    jpeg_destroy_decompress(&decoder->info);
    return decoded;
}

bool jpegDecodesWithoutLoss(QIODevice &device)
{
    const std::unique_ptr<Decoder> decoder = newDecoder();
    const bool whole = readThrough(*decoder, device);
    jpeg_destroy_decompress(&decoder->info);
    return whole;
}
