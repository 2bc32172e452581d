/*
 * Walks the first directory of a TIFF block through a view that reads in the block's byte order.
 * The view's reads are unchecked, so every offset derived from the data must pass holds() first.
 */
#include "decode/exif_orientation.h"

#include <QtEndian>

namespace {

constexpr quint16 kOrientationTag = 0x0112;
constexpr quint16 kShortType = 3;
constexpr qint64 kEntryBytes = 12;

class TiffStructure
{
public:
    TiffStructure(const uchar *bytes, qint64 size, bool bigEndian) : bytes(bytes), size(size), bigEndian(bigEndian) {}

    // Subtracting avoids overflow in at + length; a length beyond size gives a negative bound,
    // which no accepted offset meets.
    bool holds(qint64 at, qint64 length) const { return at >= 0 && length >= 0 && at <= size - length; }
    quint16 u16(qint64 at) const
    {
        return bigEndian ? qFromBigEndian<quint16>(bytes + at) : qFromLittleEndian<quint16>(bytes + at);
    }
    quint32 u32(qint64 at) const
    {
        return bigEndian ? qFromBigEndian<quint32>(bytes + at) : qFromLittleEndian<quint32>(bytes + at);
    }

private:
    const uchar *bytes;
    qint64 size;
    bool bigEndian;
};

} // namespace

int exifOrientation(const QByteArray &exif)
{
    // The explicit length keeps both zero bytes, which a plain C string would lose.
    static const QByteArray kExifPrefix("Exif\0\0", 6);
    const QByteArray tiff = exif.startsWith(kExifPrefix) ? exif.mid(kExifPrefix.size()) : exif;
    if (tiff.size() < 8)
        return 1;
    bool bigEndian = false;
    if (tiff.startsWith(QByteArray("MM\0*", 4)))
        bigEndian = true;
    else if (!tiff.startsWith(QByteArray("II*\0", 4)))
        return 1;
    const TiffStructure structure(reinterpret_cast<const uchar *>(tiff.constData()), tiff.size(), bigEndian);
    // Widened to 64 bits, so adding entry offsets cannot wrap.
    const qint64 directory = structure.u32(4);
    if (!structure.holds(directory, 2))
        return 1;
    const qint64 entries = structure.u16(directory);
    for (qint64 i = 0; i < entries; ++i) {
        // Entries follow the two-byte count: with the directory at 8, entry 1 starts at 22.
        const qint64 entry = directory + 2 + i * kEntryBytes;
        if (!structure.holds(entry, kEntryBytes))
            return 1;
        if (structure.u16(entry) != kOrientationTag)
            continue;
        // One SHORT, as the standard has it, held in the entry itself.
        if (structure.u16(entry + 2) != kShortType || structure.u32(entry + 4) != 1)
            return 1;
        // The value fills the field's first two bytes in either byte order; a big-endian 32-bit
        // read would turn 6 into 393216.
        const int orientation = structure.u16(entry + 8);
        return orientation >= 1 && orientation <= 8 ? orientation : 1;
    }
    return 1;
}
