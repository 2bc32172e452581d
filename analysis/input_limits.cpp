/*
 * Derives limits from raw JPEG, RIFF and PNG bytes without decoding pixels.
 */
#include "analysis/input_limits.h"

#include <QtEndian>

#include <cstring>

int jpegScanCount(const uchar *bytes, qint64 size)
{
    int scans = 0;
    const uchar *p = bytes;
    const uchar *end = bytes + size;
    while (p + 1 < end) {
        // The last byte is left out of the search, so p[1] is readable at whatever marker is
        // found.
        const void *marker = std::memchr(p, 0xFF, size_t(end - p - 1));
        if (!marker)
            break;
        p = static_cast<const uchar *>(marker);
        // The count stops at one past the limit, so a result above kMaxJpegScans is not the full
        // number.
        if (p[1] == 0xDA && ++scans > kMaxJpegScans)
            break; // enough to refuse the file
        ++p;
    }
    return scans;
}

qint64 statedRiffExtent(const QByteArray &header, qint64 fileSize)
{
    if (header.size() < 12 || !header.startsWith("RIFF"))
        return fileSize;
    const quint32 chunkSize = qFromLittleEndian<quint32>(header.constData() + 4);
    // The stated size leaves out the 8 bytes before it ends, and odd chunks are padded: 5 gives 5
    // + 8 + 1 = 14.
    const qint64 extent = qint64(chunkSize) + 8 + (chunkSize & 1);
    return qMin(extent, fileSize);
}

bool pngHeaderChunkRunsPastEnd(const uchar *bytes, qint64 size)
{
    constexpr qint64 kSignature = 8;
    constexpr qint64 kChunkFrame = 12; // length, type and CRC
    qint64 at = kSignature;
    while (at + 8 <= size) {
        const quint32 length = qFromBigEndian<quint32>(bytes + at);
        if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0)
            return false;
        if (qint64(length) > size - at - kChunkFrame)
            return true;
        at += kChunkFrame + qint64(length);
    }
    return false;
}
