#include "qc/sample_depth.h"

namespace {

// q (0..levels) widened to the scale of top, halves up; and back.
quint64 widened(quint64 q, quint64 top, quint64 levels)
{
    return (2 * q * top + levels) / (2 * levels);
}

quint64 narrowed(quint64 v, quint64 top, quint64 levels)
{
    return (2 * v * levels + top) / (2 * top);
}

} // namespace

// A value survives at k exactly when it is the widening of its own
// narrowing, so only the 2^k widened levels need trying.
DepthMasks::DepthMasks(int bits) : masks(std::size_t(1) << bits, 0)
{
    const quint64 top = (quint64(1) << bits) - 1;
    for (int k = 1; k <= bits; ++k) {
        const quint64 levels = (quint64(1) << k) - 1;
        for (quint64 q = 0; q <= levels; ++q) {
            const quint64 v = widened(q, top, levels);
            if (widened(narrowed(v, top, levels), top, levels) == v)
                masks[std::size_t(v)] |= quint16(1u << (k - 1));
        }
    }
}

const DepthMasks &depthMasks(int bits)
{
    if (bits == 8) {
        static const DepthMasks eight(8);
        return eight;
    }
    static const DepthMasks sixteen(16);
    return sixteen;
}

int effectiveBits(const SampleDepth &depth, int bits)
{
    if (!depth.any)
        return 0;
    for (int k = 1; k < bits; ++k) {
        const bool survives = depth.survives & (1u << (k - 1));
        const bool shifted = (depth.bitsUsed & ((quint32(1) << (bits - k)) - 1)) == 0;
        if (survives || shifted)
            return k;
    }
    return bits;
}

int effectiveBits(const std::vector<quint32> &values, int bits)
{
    const DepthMasks &masks = depthMasks(bits);
    SampleDepth depth;
    for (const quint32 v : values) {
        depth.survives &= masks.mask(v);
        depth.bitsUsed |= v;
        depth.any = true;
    }
    return effectiveBits(depth, bits);
}
