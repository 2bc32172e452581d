#include "decode/jpeg_reading.h"

#include <QBuffer>

#include <jerror.h>

namespace {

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
// profile, which then reads as none; JWRN_TOO_MUCH_DATA is about the caller,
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

} // namespace

extern "C" {

static void vantrelJpegInitSource(j_decompress_ptr) {}

static boolean vantrelJpegFillInput(j_decompress_ptr info)
{
    auto *source = reinterpret_cast<JpegDeviceSource *>(info->src);
    qint64 count = 0;
    if (source->memory) {
        const QByteArray &data = source->memory->data();
        const qint64 at = source->memory->pos();
        source->manager.next_input_byte = reinterpret_cast<const JOCTET *>(data.constData()) + at;
        count = data.size() - at;
        source->device->seek(data.size());
    } else {
        source->manager.next_input_byte = source->piece;
        count = source->device->read(reinterpret_cast<char *>(source->piece), kJpegPieceBytes);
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
    std::longjmp(reinterpret_cast<JpegErrorExit *>(info->err)->jump, 1);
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

std::unique_ptr<JpegDecoder> newJpegDecoder()
{
    auto decoder = std::make_unique<JpegDecoder>();
    decoder->info.err = jpeg_std_error(&decoder->error.manager);
    decoder->error.manager.error_exit = vantrelJpegErrorExit;
    decoder->error.manager.emit_message = vantrelJpegEmitMessage;
    return decoder;
}

void startJpegDecompress(JpegDecoder &decoder, QIODevice &device)
{
    jpeg_create_decompress(&decoder.info);
    JpegDeviceSource &source = decoder.source;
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
