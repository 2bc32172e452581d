#pragma once

#include <QtGlobal>

#include <vector>

// How many of its bits a file's samples really use. A k-bit value widened
// to n bits either repeats its bits (round(q (2^n - 1) / (2^k - 1)), halves
// up) or is shifted (its n - k lowest bits 0); a sample that is one or the
// other for some k is held by k bits without loss.

// For each value v of an n-bit scale, the k at which v survives being
// narrowed to k bits and widened back, round(round(v (2^k - 1) / (2^n - 1))
// (2^n - 1) / (2^k - 1)) = v with halves rounded up: bit k - 1 of mask(v).
class DepthMasks
{
public:
    explicit DepthMasks(int bits);
    quint16 mask(quint32 v) const { return masks[v]; }
    const quint16 *data() const { return masks.data(); }

private:
    std::vector<quint16> masks;
};

// Made once per process, on first use.
const DepthMasks &depthMasks(int bits); // bits 8 or 16

// What every sample seen so far has in common.
struct SampleDepth
{
    quint16 survives = 0xffff; // the masks of every sample, and-ed
    quint32 bitsUsed = 0;      // every sample, or-ed
    bool any = false;

    void merge(const SampleDepth &other)
    {
        survives &= other.survives;
        bitsUsed |= other.bitsUsed;
        any = any || other.any;
    }
};

// The fewest bits k that hold every sample of a bits-bit file: the smallest
// k at which every sample survives the rescaling, or every sample's
// bits - k lowest bits are 0; at most bits; 0 without samples.
int effectiveBits(const SampleDepth &depth, int bits);
int effectiveBits(const std::vector<quint32> &values, int bits);
