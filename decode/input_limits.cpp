#include "decode/input_limits.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr uchar kMarkerSoi = 0xD8;
constexpr uchar kMarkerEoi = 0xD9;
constexpr uchar kMarkerSos = 0xDA;
constexpr uchar kMarkerTem = 0x01;

// Markers that stand alone, without a length: SOI, TEM and the restart
// markers (libjpeg passes over a restart marker met between segments).
bool standsAlone(uchar marker)
{
    return marker == kMarkerSoi || marker == kMarkerTem || (marker >= 0xD0 && marker <= 0xD7);
}

} // namespace

// Walks the markers as libjpeg's marker reader meets them: any bytes up to
// an 0xFF are passed over, as are fill bytes (0xFF 0xFF) and stuffed zeros
// (0xFF 0x00), which together step through a scan's coded data; a segment's
// payload is skipped by its stated length (at least the two bytes of the
// length itself, as libjpeg reads them); the end of image marker ends the
// walk. Comments, application segments and whatever follows the image
// (the video of a motion photo) hold no scan.
int jpegScanCount(const uchar *bytes, qint64 size)
{
    int scans = 0;
    qint64 at = 0;
    while (at < size) {
        const void *found = std::memchr(bytes + at, 0xFF, size_t(size - at));
        if (!found)
            break;
        at = static_cast<const uchar *>(found) - bytes;
        while (at < size && bytes[at] == 0xFF)
            ++at;
        if (at >= size)
            break;
        const uchar marker = bytes[at++];
        if (marker == 0x00 || standsAlone(marker))
            continue;
        if (marker == kMarkerEoi)
            break;
        if (at + 2 > size)
            break;
        const qint64 length = qMax<qint64>(qFromBigEndian<quint16>(bytes + at), 2);
        // libjpeg counts a scan once it has read its header whole.
        if (marker == kMarkerSos && at + length <= size && ++scans > kMaxJpegScans)
            break; // enough to refuse the file
        at += length;
    }
    return scans;
}

qint64 statedRiffExtent(const QByteArray &header, qint64 fileSize)
{
    if (header.size() < 12 || !header.startsWith("RIFF"))
        return fileSize;
    const quint32 chunkSize = qFromLittleEndian<quint32>(header.constData() + 4);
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
