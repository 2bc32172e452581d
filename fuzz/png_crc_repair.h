#pragma once

// A mutator's helper for PNG: rewrites the CRC of every chunk after a
// mutation, since libpng refuses almost every mutant at its first changed
// chunk otherwise and the fuzzer never gets past the checksum.

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

namespace png_crc_repair {

// CRC-32 as PNG uses it (ISO 3309, reflected, polynomial 0xedb88320).
struct CrcTable
{
    uint32_t entries[256];
    CrcTable()
    {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
    }
};

inline uint32_t crc32Of(const uint8_t *data, size_t size)
{
    static const CrcTable table;
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < size; ++i)
        c = table.entries[(c ^ data[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

inline uint32_t bigEndian32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void putBigEndian32(uint8_t *p, uint32_t value)
{
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

// Walks the chunks after the 8-byte signature, whatever the signature holds,
// and rewrites the CRC of every chunk that lies wholly inside the data. The
// walk stops at the first chunk whose stated length runs past the end: a
// truncated chunk has no CRC to repair, and the bytes after it are no chunk.
inline size_t repairPngChunkCrcs(uint8_t *data, size_t size)
{
    size_t at = 8;
    while (size >= at && size - at >= 12) {
        const uint64_t length = bigEndian32(data + at);
        if (length > size - at - 12)
            break;
        putBigEndian32(data + at + 8 + length, crc32Of(data + at + 4, size_t(length) + 4));
        at += 12 + size_t(length);
    }
    return size;
}

// The repair must give back a valid file byte for byte once its CRCs are
// spoiled, and must stay inside every truncation of it; a mutator that
// silently wrote wrong CRCs would only make the fuzzer slow, never fail.
inline bool crcRepairWorks()
{
    QImage image(7, 5, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30, 128));
    QByteArray valid;
    QBuffer buffer(&valid);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || valid.size() < 8 + 3 * 12)
        return false;
    const std::vector<uint8_t> original(valid.begin(), valid.end());
    std::vector<uint8_t> bytes = original;
    for (size_t i = 8; i < bytes.size(); ++i)
        bytes[i] ^= (i % 7 == 0) ? 0x5a : 0; // hits CRCs and data alike
    std::vector<uint8_t> spoiled = original;
    for (size_t at = 8; at + 12 <= spoiled.size(); at += 12 + bigEndian32(spoiled.data() + at))
        spoiled[at + 8 + bigEndian32(spoiled.data() + at)] ^= 0xff;
    repairPngChunkCrcs(spoiled.data(), spoiled.size());
    if (spoiled != original)
        return false;
    for (size_t length = 0; length <= bytes.size(); ++length) {
        // Exactly sized copies, so that AddressSanitizer sees any read or
        // write past a truncated end.
        std::unique_ptr<uint8_t[]> cut(new uint8_t[length]);
        std::copy(bytes.begin(), bytes.begin() + length, cut.get());
        repairPngChunkCrcs(cut.get(), length);
    }
    return true;
}

// libFuzzer's own mutation, then for a PNG every chunk's CRC repaired, but
// for one mutant in sixteen, which keeps its broken CRCs so that libpng's
// own checksum handling stays in reach.
inline size_t mutate(uint8_t *data, size_t size, size_t maxSize, unsigned int seed, bool png)
{
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (!png || seed % 16 == 0)
        return size;
    return repairPngChunkCrcs(data, size);
}

// What a harness checks before its first PNG input.
inline void requireWorkingRepair(const char *harness)
{
    if (!crcRepairWorks()) {
        std::fprintf(stderr, "%s: the PNG CRC repair does not restore a valid file\n", harness);
        std::exit(1);
    }
}

} // namespace png_crc_repair
