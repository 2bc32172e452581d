#include "decode/colour_profile.h"
#include "decode/exif_orientation.h"
#include "decode/source_headers.h"

#include <QIODevice>
#include <QtEndian>

namespace {

constexpr qint64 kRiffHeaderBytes = 12;
constexpr qint64 kChunkHeaderBytes = 8;
// An animation holds a chunk a frame; EXIF and XMP come after the frames.
constexpr int kMaxChunks = 65536;
// EXIF's first directory is at its start; a larger block is not read.
constexpr qint64 kMaxExifBytes = qint64(1) << 20;
// A lossy frame's tag, start code and size; a lossless frame's signature
// and the word of its size, alpha flag and version.
constexpr qint64 kLossyHeadBytes = 10;
constexpr qint64 kLosslessHeadBytes = 5;

constexpr quint8 kVp8xAlpha = 0x10;
constexpr quint8 kVp8xAnimation = 0x02;

struct Chunk
{
    QByteArray fourcc;
    qint64 payload = 0; // where its data starts
    quint32 size = 0;
};

bool readChunkHeader(QIODevice &device, qint64 at, Chunk &chunk)
{
    if (!device.seek(at))
        return false;
    const QByteArray header = device.read(kChunkHeaderBytes);
    if (header.size() != kChunkHeaderBytes)
        return false;
    chunk.fourcc = header.left(4);
    chunk.size = qFromLittleEndian<quint32>(header.constData() + 4);
    chunk.payload = at + kChunkHeaderBytes;
    return true;
}

// The chunk's data, or as much of it as asked, where the file holds that
// much.
QByteArray readPayload(QIODevice &device, const Chunk &chunk, qint64 limit)
{
    const qint64 wanted = qMin(qint64(chunk.size), limit);
    if (!device.seek(chunk.payload))
        return {};
    const QByteArray data = device.read(wanted);
    return data.size() == wanted ? data : QByteArray();
}

bool isFrame(const QByteArray &fourcc)
{
    return fourcc == "VP8 " || fourcc == "VP8L";
}

// The checks libwebp makes of a frame's first bytes when it reads the
// features (VP8GetInfo, VP8LGetInfo): a lossy key frame with its start code
// and a size, or the lossless signature and version 0. A lossy frame's
// alpha is in an ALPH chunk, a lossless frame's flag in its header.
bool readFrameHead(QIODevice &device, const Chunk &chunk, bool &alpha)
{
    const bool lossless = chunk.fourcc == "VP8L";
    const QByteArray head = readPayload(device, chunk, lossless ? kLosslessHeadBytes : kLossyHeadBytes);
    const auto *bytes = reinterpret_cast<const uchar *>(head.constData());
    if (lossless) {
        if (head.size() != kLosslessHeadBytes || bytes[0] != 0x2f)
            return false;
        const quint32 word = qFromLittleEndian<quint32>(bytes + 1);
        alpha = alpha || ((word >> 28) & 1);
        return (word >> 29) == 0;
    }
    if (head.size() != kLossyHeadBytes)
        return false;
    const bool keyFrame = (bytes[0] & 1) == 0;
    const bool startCode = bytes[3] == 0x9d && bytes[4] == 0x01 && bytes[5] == 0x2a;
    const int width = qFromLittleEndian<quint16>(bytes + 6) & 0x3fff;
    const int height = qFromLittleEndian<quint16>(bytes + 8) & 0x3fff;
    return keyFrame && startCode && width > 0 && height > 0;
}

} // namespace

// The chunks of the RIFF container, walked by their headers within its
// stated size: the first is the frame (a simple file) or VP8X, after which
// come ICCP, ALPH and the frame (or an animation's frames), and EXIF after
// them. Alpha is there as libwebp's features say: VP8X's flag, an ALPH
// chunk, or the lossless frame's own flag.
std::optional<SourceHeaders> readWebpHeaders(QIODevice &device)
{
    const QByteArray riff = device.read(kRiffHeaderBytes);
    if (riff.size() != kRiffHeaderBytes || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WEBP")
        return std::nullopt;
    const quint32 riffSize = qFromLittleEndian<quint32>(riff.constData() + 4);
    const qint64 end = qMin(qint64(riffSize) + 8, device.size());

    SourceHeaders headers;
    headers.bitsPerChannel = 8;
    bool extended = false;
    bool alpha = false;
    bool animated = false;
    bool frameRead = false;
    qint64 at = kRiffHeaderBytes;
    for (int index = 0; index < kMaxChunks && at + kChunkHeaderBytes <= end; ++index) {
        Chunk chunk;
        if (!readChunkHeader(device, at, chunk))
            break;
        if (index == 0 && chunk.fourcc != "VP8X" && !isFrame(chunk.fourcc))
            return std::nullopt;
        if (chunk.fourcc == "VP8X" && index == 0) {
            const QByteArray flags = readPayload(device, chunk, 1);
            if (flags.isEmpty())
                return std::nullopt;
            extended = true;
            alpha = quint8(flags.at(0)) & kVp8xAlpha;
            animated = quint8(flags.at(0)) & kVp8xAnimation;
        } else if (chunk.fourcc == "ICCP" && !headers.hasProfile) {
            headers.hasProfile = true;
            if (chunk.size <= quint32(kMaxProfileBytes))
                headers.profile = readPayload(device, chunk, chunk.size);
        } else if (chunk.fourcc == "ALPH") {
            alpha = true;
        } else if (isFrame(chunk.fourcc) && !frameRead) {
            if (!readFrameHead(device, chunk, alpha))
                return std::nullopt;
            frameRead = true;
            if (!extended)
                break; // a simple file holds the frame alone
        } else if (chunk.fourcc == "EXIF" && chunk.size <= quint32(kMaxExifBytes)) {
            headers.orientation = exifOrientation(readPayload(device, chunk, chunk.size));
            if (frameRead || animated)
                break; // nothing read comes after it
        }
        at = chunk.payload + qint64(chunk.size) + (chunk.size & 1);
    }
    if (!frameRead && !animated)
        return std::nullopt;
    headers.channels = alpha ? QStringLiteral("rgba") : QStringLiteral("rgb");
    return headers;
}
