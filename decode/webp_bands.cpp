#include "decode/webp_bands.h"

#include "decode/band_loop.h"

#include <QBuffer>
#include <QFileDevice>
#include <QIODevice>
#include <QSysInfo>

#include <webp/decode.h>
#include <webp/demux.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

// Qt's reader decodes the first frame's data with one call of
// WebPDecodeBGRAInto. The incremental decoder run here over the same data,
// into a buffer of the same size and stride, goes through the same header
// parsing, the same macroblock and lossless decoding and the same emitters
// with the same (default) options, so its rows are the same; given all the
// data it succeeds exactly when the one call does, as a macroblock or a
// lossless symbol that runs out of data fails the one and leaves the other
// waiting for more. What differs is what it reads before all the data is
// there, and the three places where that would change the rows are kept
// out:
//  - a lossy frame's token partitions but the last are bounded by the data
//    there is when the frame header is read; only one-partition frames
//    (what encoders write by default) are taken, and the partition count is
//    read from the decoder itself: with all of partition 0 and nothing more,
//    it must still wait, and with one byte more it must start decoding.
//  - token data whose arithmetic decoder starts outside its range (a first
//    byte of 0xff) decodes bits that depend on where the pieces ended; it
//    is left to Qt's reader (see startLossy).
//  - a lossless header whose last code-length symbol ends past the data
//    given is read with zero bits in place of the missing ones, unnoticed.
//    The header is first read by a throwaway decoder whose output buffer is
//    too small, so that it stops as soon as the header is read; the real
//    decoder starts with two bytes more than that, past the one length at
//    which the header could be read short.

namespace {

constexpr WEBP_CSP_MODE kOutputMode = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? MODE_BGRA : MODE_ARGB;
constexpr size_t kChunkHeaderBytes = 8;
constexpr size_t kVp8FrameHeaderBytes = 10;
constexpr quint32 kMaxChunkPayload = ~0U - kChunkHeaderBytes - 1;
// The data handed to the decoder at a time: a sixty-fourth of the frame,
// so that rows come out for a band or more at a time and the calls stay
// few, and no less than a small floor, so that a small file still arrives
// in many pieces, as a large one does.
constexpr size_t kMinPieceBytes = size_t(1) << 10;
constexpr size_t kPiecesPerFrame = 64;

quint32 littleEndian32(const uint8_t *bytes)
{
    return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 | quint32(bytes[3]) << 24;
}

// The bytes Qt's reader reads with readAll: the rest of the device, without
// a copy where the device is a buffer or a file that maps.
class DeviceBytes
{
public:
    explicit DeviceBytes(QIODevice &device)
    {
        const qint64 at = device.pos();
        if (auto *buffer = qobject_cast<QBuffer *>(&device)) {
            const QByteArray &held = buffer->data();
            if (at >= 0 && at <= held.size()) {
                data = reinterpret_cast<const uint8_t *>(held.constData()) + at;
                size = size_t(held.size() - at);
                return;
            }
        }
        if (auto *file = qobject_cast<QFileDevice *>(&device)) {
            const qint64 length = file->size() - at;
            if (at >= 0 && length > 0) {
                if (uchar *bytes = file->map(at, length)) {
                    mappedFrom = file;
                    mapped = bytes;
                    data = bytes;
                    size = size_t(length);
                    return;
                }
            }
        }
        read = device.readAll();
        data = reinterpret_cast<const uint8_t *>(read.constData());
        size = size_t(read.size());
    }
    ~DeviceBytes()
    {
        if (mappedFrom)
            mappedFrom->unmap(mapped);
    }
    DeviceBytes(const DeviceBytes &) = delete;
    DeviceBytes &operator=(const DeviceBytes &) = delete;

    const uint8_t *data = nullptr;
    size_t size = 0;

private:
    QFileDevice *mappedFrom = nullptr;
    uchar *mapped = nullptr;
    QByteArray read;
};

// Where the frame's bitstream starts in its data (after an ALPH chunk and
// the VP8 or VP8L chunk header, as libwebp's header parser steps over them),
// and the size its chunk states.
struct Bitstream
{
    bool found = false;
    bool lossless = false;
    size_t offset = 0;
    size_t statedBytes = 0;
};

Bitstream findBitstream(const uint8_t *data, size_t size)
{
    size_t at = 0;
    while (size - at >= kChunkHeaderBytes) {
        const uint8_t *chunk = data + at;
        const quint32 payload = littleEndian32(chunk + 4);
        const bool lossy = std::memcmp(chunk, "VP8 ", 4) == 0;
        const bool lossless = std::memcmp(chunk, "VP8L", 4) == 0;
        if (lossy || lossless) {
            if (payload > size - at - kChunkHeaderBytes)
                return Bitstream();
            return Bitstream{true, lossless, at + kChunkHeaderBytes, payload};
        }
        // Only alpha comes before the image in a frame's data.
        if ((at == 0 && std::memcmp(chunk, "ALPH", 4) != 0) || payload > kMaxChunkPayload)
            return Bitstream();
        const quint64 onDisk = (quint64(kChunkHeaderBytes) + payload + 1) & ~quint64(1);
        if (onDisk > size - at)
            return Bitstream();
        at += size_t(onDisk);
    }
    return Bitstream();
}

struct DemuxerDeleter
{
    void operator()(WebPDemuxer *demuxer) const { WebPDemuxDelete(demuxer); }
};
struct DecoderDeleter
{
    void operator()(WebPIDecoder *decoder) const { WebPIDelete(decoder); }
};
using Demuxer = std::unique_ptr<WebPDemuxer, DemuxerDeleter>;
using Decoder = std::unique_ptr<WebPIDecoder, DecoderDeleter>;

class FirstFrame
{
public:
    explicit FirstFrame(WebPDemuxer *demuxer) { valid = WebPDemuxGetFrame(demuxer, 1, &iterator) != 0; }
    ~FirstFrame() { WebPDemuxReleaseIterator(&iterator); }
    FirstFrame(const FirstFrame &) = delete;
    FirstFrame &operator=(const FirstFrame &) = delete;

    WebPIterator iterator{};
    bool valid = false;
};

// The decoded image, Qt's stride and size. Anonymous memory, so that the
// pages of rows already handed on can be given back as the decode goes.
class OutputImage
{
public:
    OutputImage(int width, int height)
        : stride(size_t(width) * 4), bytes(stride * size_t(height)), pageBytes(size_t(::sysconf(_SC_PAGESIZE)))
    {
        void *address = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (address != MAP_FAILED)
            base = static_cast<uint8_t *>(address);
    }
    ~OutputImage()
    {
        if (base)
            ::munmap(base, bytes);
    }
    OutputImage(const OutputImage &) = delete;
    OutputImage &operator=(const OutputImage &) = delete;

    const uint8_t *line(int row) const { return base + size_t(row) * stride; }

    // The decoder writes no row again once it has counted it done.
    void releaseRowsBefore(int row)
    {
        const size_t end = (size_t(row) * stride) / pageBytes * pageBytes;
        if (end > released) {
            ::madvise(base + released, end - released, MADV_DONTNEED);
            released = end;
        }
    }

    const size_t stride;
    const size_t bytes;
    uint8_t *base = nullptr;

private:
    const size_t pageBytes;
    size_t released = 0;
};

// The incremental decoder over the frame's data, given more of it on demand.
class FrameDecode
{
public:
    FrameDecode(const uint8_t *data, size_t size, OutputImage &output)
        : data(data), size(size), decoder(WebPINewRGB(kOutputMode, output.base, output.bytes, int(output.stride))),
          pieceBytes(std::max(kMinPieceBytes, size / kPiecesPerFrame))
    {
    }

    bool isValid() const { return decoder != nullptr; }

    // Gives the decoder the data up to end; false on any error.
    bool feed(size_t end)
    {
        fed = std::min(end, size);
        status = WebPIUpdate(decoder.get(), data, fed);
        return status == VP8_STATUS_OK || status == VP8_STATUS_SUSPENDED;
    }
    bool feedMore() { return fed < size && feed(fed + pieceBytes); }

    // Decoding rows into an output of this size (the headers are read).
    bool decodesInto(int width, int height) const
    {
        int lastY = 0;
        int outWidth = 0;
        int outHeight = 0;
        int outStride = 0;
        return WebPIDecGetRGB(decoder.get(), &lastY, &outWidth, &outHeight, &outStride) && outWidth == width &&
               outHeight == height;
    }
    bool headersRead() const { return WebPIDecGetRGB(decoder.get(), nullptr, nullptr, nullptr, nullptr) != nullptr; }

    int rowsDone() const
    {
        int lastY = 0;
        return WebPIDecGetRGB(decoder.get(), &lastY, nullptr, nullptr, nullptr) ? lastY : 0;
    }

    // Decodes until at least rows rows are done.
    bool decodeRows(int rows)
    {
        while (rowsDone() < rows) {
            if (status != VP8_STATUS_SUSPENDED || !feedMore())
                return false;
        }
        return true;
    }

    // Gives the rest of the data: true when the decoder then ends with
    // success.
    bool finish()
    {
        while (status == VP8_STATUS_SUSPENDED && fed < size)
            feedMore();
        return status == VP8_STATUS_OK;
    }

    VP8StatusCode lastStatus() const { return status; }

private:
    const uint8_t *data;
    size_t size;
    Decoder decoder;
    size_t pieceBytes;
    size_t fed = 0;
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
};

// Starts a lossy frame of one token partition: its partition 0 ends where
// the frame tag says.
bool startLossy(FrameDecode &decode, const uint8_t *data, size_t size, const Bitstream &bitstream, int width,
                int height)
{
    if (size - bitstream.offset < kVp8FrameHeaderBytes)
        return false;
    const uint8_t *tag = data + bitstream.offset;
    const size_t partitionZero = (quint32(tag[0]) | quint32(tag[1]) << 8 | quint32(tag[2]) << 16) >> 5;
    const size_t partitionZeroEnd = bitstream.offset + kVp8FrameHeaderBytes + partitionZero;
    // The token partition's arithmetic decoder starts within its range only
    // when the first byte is not 0xff. From a valid start its window never
    // holds more than 8 bits, so how the reader's loads fall (7 bytes at a
    // time, or byte by byte before the end of the data it has) cannot change
    // a bit it decodes; from an invalid one it can, and the rows would depend
    // on where the pieces of data ended.
    if (partitionZeroEnd >= size || data[partitionZeroEnd] == 0xff)
        return false;
    if (!decode.feed(partitionZeroEnd) || decode.lastStatus() != VP8_STATUS_SUSPENDED || decode.headersRead())
        return false;
    return decode.feed(partitionZeroEnd + 1) && decode.decodesInto(width, height);
}

// Reads the lossless header with a decoder that stops there, from no less
// than the eighth of the data the incremental decoder waits for, and from
// twice as much while it is short; then starts the real decode past it.
bool startLossless(FrameDecode &decode, const uint8_t *data, size_t size, const Bitstream &bitstream, int width,
                   int height)
{
    size_t headerEnd = std::min(size, bitstream.offset + std::max(bitstream.statedBytes / 8 + 1, kMinPieceBytes));
    for (;;) {
        uint8_t scratch = 0;
        const Decoder probe(WebPINewRGB(kOutputMode, &scratch, 1, 1));
        if (!probe)
            return false;
        const VP8StatusCode status = WebPIUpdate(probe.get(), data, headerEnd);
        if (status == VP8_STATUS_INVALID_PARAM) // read, and stopped at the output buffer
            break;
        if (status != VP8_STATUS_SUSPENDED || headerEnd == size)
            return false;
        headerEnd = std::min(size, bitstream.offset + 2 * (headerEnd - bitstream.offset));
    }
    return decode.feed(headerEnd + 2) && decode.decodesInto(width, height);
}

} // namespace

QImage::Format webpStatedFormat(QIODevice &device)
{
    const qint64 at = device.pos();
    device.seek(0);
    const QByteArray header = device.peek(qint64(sizeof(WebPBitstreamFeatures)));
    device.seek(at);
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(reinterpret_cast<const uint8_t *>(header.constData()), size_t(header.size()), &features) !=
            VP8_STATUS_OK ||
        features.has_animation)
        return QImage::Format_Invalid;
    return features.has_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

bool decodeWebpBands(QIODevice &device, BandSink &sink)
{
    // Qt's reader refuses a sequential device, reads the features from the
    // first bytes and the rest as a whole.
    if (device.isSequential() || device.pos() != 0)
        return false;
    const QByteArray header = device.peek(qint64(sizeof(WebPBitstreamFeatures)));
    WebPBitstreamFeatures fileFeatures;
    if (WebPGetFeatures(reinterpret_cast<const uint8_t *>(header.constData()), size_t(header.size()),
                        &fileFeatures) != VP8_STATUS_OK ||
        fileFeatures.has_animation)
        return false;

    const DeviceBytes bytes(device);
    const WebPData whole{bytes.data, bytes.size};
    const Demuxer demuxer(WebPDemux(&whole));
    if (!demuxer)
        return false;
    const FirstFrame frame(demuxer.get());
    if (!frame.valid)
        return false;
    const uint8_t *data = frame.iterator.fragment.bytes;
    const size_t size = frame.iterator.fragment.size;
    WebPBitstreamFeatures frameFeatures;
    if (WebPGetFeatures(data, size, &frameFeatures) != VP8_STATUS_OK)
        return false;

    const int width = frame.iterator.width;
    const int height = frame.iterator.height;
    if (width <= 0 || height <= 0 || width != fileFeatures.width || height != fileFeatures.height)
        return false;
    const Bitstream bitstream = findBitstream(data, size);
    if (!bitstream.found || bitstream.lossless != (frameFeatures.format == 2))
        return false;

    OutputImage output(width, height);
    if (!output.base)
        return false;
    FrameDecode decode(data, size, output);
    if (!decode.isValid())
        return false;
    const bool started = bitstream.lossless ? startLossless(decode, data, size, bitstream, width, height)
                                            : startLossy(decode, data, size, bitstream, width, height);
    if (!started)
        return false;

    BandLayout layout;
    layout.storedSize = QSize(width, height);
    layout.format = fileFeatures.has_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const size_t lineBytes = output.stride;
    const bool delivered = deliverBands(sink, layout, [&](const BandBuffer &band) {
        if (!decode.decodeRows(band.firstRow + band.rows))
            return false;
        for (int y = 0; y < band.rows; ++y)
            std::memcpy(band.line(y), output.line(band.firstRow + y), lineBytes);
        output.releaseRowsBefore(band.firstRow + band.rows);
        return true;
    });
    return delivered && decode.finish();
}
