#include "decode/colour_profile.h"
#include "decode/source_headers.h"

#include <QIODevice>
#include <QtEndian>

namespace {

constexpr qint64 kFileHeaderBytes = 14;
constexpr quint32 kCoreHeaderBytes = 12;     // OS/2 1.x: 16-bit sizes, no compression
constexpr quint32 kInfoHeaderBytes = 40;
constexpr quint32 kV2HeaderBytes = 52;       // with the RGB masks
constexpr quint32 kV3HeaderBytes = 56;       // and the alpha mask
constexpr quint32 kOs2V2HeaderBytes = 64;    // OS/2 2.x: no masks
constexpr quint32 kV4HeaderBytes = 108;
constexpr quint32 kV5HeaderBytes = 124;

constexpr quint32 kBitFields = 3;
constexpr quint32 kAlphaBitFields = 6;
constexpr quint32 kProfileEmbedded = 0x4D424544; // 'MBED'

struct Masks
{
    quint32 red = 0;
    quint32 alpha = 0;
};

quint32 u32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// The masks a 16- or 32-bit image's pixels are read through where its
// compression says bit fields (otherwise they are 5-5-5 or 8-8-8, and
// opaque, whatever a V4 or V5 header's masks say): in the header from V2
// on, or after a 40-byte one.
Masks masksOf(QIODevice &device, const QByteArray &header, quint32 compression)
{
    Masks masks;
    if (compression != kBitFields && compression != kAlphaBitFields)
        return masks;
    const quint32 size = quint32(header.size());
    if (size == kInfoHeaderBytes) {
        const QByteArray after = device.read(compression == kAlphaBitFields ? 16 : 12);
        if (after.size() >= 12)
            masks.red = u32(after, 0);
        if (after.size() == 16)
            masks.alpha = u32(after, 12);
    } else if (size >= kV2HeaderBytes && size != kOs2V2HeaderBytes) {
        masks.red = u32(header, 40);
        if (size >= kV3HeaderBytes)
            masks.alpha = u32(header, 52);
    }
    return masks;
}

bool knownHeaderSize(quint32 size)
{
    return size == kCoreHeaderBytes || size == kInfoHeaderBytes || size == kV2HeaderBytes || size == kV3HeaderBytes ||
           size == kOs2V2HeaderBytes || size == kV4HeaderBytes || size == kV5HeaderBytes;
}

// A V5 header's embedded profile, at its offset from the header's start.
void readEmbeddedProfile(QIODevice &device, const QByteArray &header, SourceHeaders &headers)
{
    if (header.size() != qsizetype(kV5HeaderBytes) || u32(header, 56) != kProfileEmbedded)
        return;
    headers.hasProfile = true;
    const quint32 offset = u32(header, 112);
    const quint32 size = u32(header, 116);
    if (size == 0 || size > quint32(kMaxProfileBytes) || !device.seek(kFileHeaderBytes + qint64(offset)))
        return;
    const QByteArray profile = device.read(size);
    if (profile.size() == qsizetype(size))
        headers.profile = profile;
}

} // namespace

// The file header and the bitmap header that follows it. An image of 1, 4
// or 8 bits (RLE or not) holds palette indices; 24 bits, 8 of each colour;
// 16 and 32 bits, colours through masks, where the red mask's width is the
// depth (5 for both 5-5-5 and 5-6-5, whose sixth bit of green is not
// counted) and a non-zero alpha mask makes it rgba. A JPEG or PNG inside a
// BMP (no bit count) is described as a BMP of unknown channels.
std::optional<SourceHeaders> readBmpHeaders(QIODevice &device)
{
    const QByteArray start = device.read(kFileHeaderBytes + 4);
    if (start.size() != kFileHeaderBytes + 4 || !start.startsWith("BM"))
        return std::nullopt;
    const quint32 headerSize = u32(start, kFileHeaderBytes);
    if (!knownHeaderSize(headerSize) || !device.seek(kFileHeaderBytes))
        return std::nullopt;
    const QByteArray header = device.read(headerSize);
    if (header.size() != qsizetype(headerSize))
        return std::nullopt;
    const bool core = headerSize == kCoreHeaderBytes;
    const int bitCount = qFromLittleEndian<quint16>(header.constData() + (core ? 10 : 14));
    const quint32 compression = core ? 0 : u32(header, 16);

    SourceHeaders headers;
    if (bitCount == 1 || bitCount == 4 || bitCount == 8) {
        headers.bitsPerChannel = bitCount;
        headers.channels = QStringLiteral("palette");
    } else if (bitCount == 24) {
        headers.bitsPerChannel = 8;
        headers.channels = QStringLiteral("rgb");
    } else if (bitCount == 16 || bitCount == 32) {
        const Masks masks = masksOf(device, header, compression);
        const int redBits = qPopulationCount(masks.red);
        headers.bitsPerChannel = redBits > 0 ? redBits : (bitCount == 16 ? 5 : 8);
        headers.channels = masks.alpha != 0 ? QStringLiteral("rgba") : QStringLiteral("rgb");
    }
    readEmbeddedProfile(device, header, headers);
    return headers;
}
