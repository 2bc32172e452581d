#include "qc/deep_tally.h"

#include "qc/visible_counts.h"
#include "stats/straight_colour.h"

#include <QRgba64>

#include <algorithm>
#include <cstring>

void DeepCounts::merge(const DeepCounts &other)
{
    for (std::size_t c = 0; c < 3; ++c) {
        min[c] = std::min(min[c], other.min[c]);
        max[c] = std::max(max[c], other.max[c]);
        sums[c] += other.sums[c];
    }
    for (std::size_t level = 0; level < luma.size(); ++level)
        luma[level] += other.luma[level];
    weight += other.weight;
    depth.merge(other.depth);
}

bool holdsDeepSamples(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        return true;
    default:
        return false;
    }
}

namespace {

// Rounded half up; below 2^32 for any 16-bit colour.
inline quint32 deepLuma(quint32 r, quint32 g, quint32 b)
{
    return (2126 * r + 7152 * g + 722 * b + 5000) / 10000;
}

// The ranges, the sums and the bits used of one opaque row: `channels`
// samples a pixel, `stride` apart, in vectors of 16 samples whose lanes
// hold the same channel every `stride` lanes (stride 1 or 4). Beside them,
// whether every colour sample is an 8-bit value widened by repeating its
// byte (257 u): the one depth below 16 that a deep copy of an 8-bit
// picture keeps, which is then told without a look at each sample.
struct RowRanges
{
    quint32 min[3] = {65535, 65535, 65535};
    quint32 max[3] = {0, 0, 0};
    quint64 sums[3] = {0, 0, 0};
    quint32 bitsUsed = 0;
    bool bytesRepeated = true;
};

typedef quint16 Samples16 __attribute__((vector_size(32)));
typedef quint16 Samples8 __attribute__((vector_size(16)));
typedef quint32 Sums8 __attribute__((vector_size(32)));

template <int kStride>
inline __attribute__((always_inline)) RowRanges rangesAtStride(const quint16 *__restrict line, int width)
{
    const qsizetype count = qsizetype(width) * kStride;
    Samples16 low, high, used = {}, repeated;
    for (int lane = 0; lane < 16; ++lane) {
        repeated[lane] = 0xffff;
        low[lane] = 65535;
        high[lane] = 0;
    }
    Sums8 sumsLow = {}, sumsHigh = {};
    quint64 laneSums[16] = {};
    qsizetype i = 0;
    // Each 32-bit lane takes one sample a vector: 65535 of them stay below 2^32.
    constexpr qsizetype kVectorsPerSum = 65535;
    qsizetype vectors = 0;
    for (; i + 16 <= count; i += 16) {
        Samples16 v;
        Samples8 first, second;
        std::memcpy(&v, line + i, sizeof v);
        std::memcpy(&first, line + i, sizeof first);
        std::memcpy(&second, line + i + 8, sizeof second);
        low = v < low ? v : low;
        high = v > high ? v : high;
        used |= v;
        repeated &= (v >> 8) == (v & 0xff) ? Samples16{} + 0xffff : Samples16{};
        sumsLow += __builtin_convertvector(first, Sums8);
        sumsHigh += __builtin_convertvector(second, Sums8);
        if (++vectors == kVectorsPerSum) {
            for (int lane = 0; lane < 8; ++lane) {
                laneSums[lane] += sumsLow[lane];
                laneSums[lane + 8] += sumsHigh[lane];
            }
            sumsLow = Sums8{};
            sumsHigh = Sums8{};
            vectors = 0;
        }
    }
    for (int lane = 0; lane < 8; ++lane) {
        laneSums[lane] += sumsLow[lane];
        laneSums[lane + 8] += sumsHigh[lane];
    }
    RowRanges ranges;
    quint32 channelLow[4] = {65535, 65535, 65535, 65535}, channelHigh[4] = {0, 0, 0, 0};
    quint64 channelSums[4] = {0, 0, 0, 0};
    quint32 bits = 0;
    bool bytesRepeated = true;
    for (int lane = 0; lane < 16; ++lane) {
        const int c = lane % kStride;
        bytesRepeated = bytesRepeated && (repeated[lane] != 0 || (kStride == 4 && c == 3));
        channelLow[c] = std::min<quint32>(channelLow[c], low[lane]);
        channelHigh[c] = std::max<quint32>(channelHigh[c], high[lane]);
        channelSums[c] += laneSums[lane];
        bits |= used[lane] & (kStride == 4 && c == 3 ? 0 : 0xffff); // the fourth is no colour
    }
    for (; i < count; ++i) {
        const int c = int(i % kStride);
        const quint32 v = line[i];
        channelLow[c] = std::min(channelLow[c], v);
        channelHigh[c] = std::max(channelHigh[c], v);
        channelSums[c] += v;
        bits |= c == 3 ? 0 : v;
        bytesRepeated = bytesRepeated && (c == 3 || (v >> 8) == (v & 0xff));
    }
    for (int c = 0; c < 3; ++c) {
        const int from = kStride == 1 ? 0 : c;
        ranges.min[c] = channelLow[from];
        ranges.max[c] = channelHigh[from];
        ranges.sums[c] = channelSums[from];
    }
    ranges.bitsUsed = bits;
    ranges.bytesRepeated = bytesRepeated;
    return ranges;
}

// One copy of the loop for each processor; where it has AVX2, the
// compiler's copy for it takes 16 samples at a time.
__attribute__((target_clones("avx2", "default"))) RowRanges rangesOfGreys(const quint16 *__restrict line, int width)
{
    return rangesAtStride<1>(line, width);
}

__attribute__((target_clones("avx2", "default"))) RowRanges rangesOfColours(const quint16 *__restrict line,
                                                                            int width)
{
    return rangesAtStride<4>(line, width);
}

// The luma levels of a row of RGBX64 pixels into levels, in a loop of
// lanes: the compiler's copy for AVX2 works out eight at a time.
__attribute__((target_clones("avx2", "default"))) void lumaLevelsOf(const quint16 *__restrict line, int width,
                                                                    quint32 *__restrict levels)
{
    for (int x = 0; x < width; ++x)
        levels[x] = deepLuma(line[4 * x], line[4 * x + 1], line[4 * x + 2]);
}

template <int kStride>
RowRanges rangesOf(const quint16 *line, int width)
{
    return kStride == 1 ? rangesOfGreys(line, width) : rangesOfColours(line, width);
}

// Bit k - 1 of a depth mask for k = 8: the samples of 257 u, and only those,
// survive narrowing to 8 bits.
constexpr quint16 kSurvivesAt8 = 1u << 7;

// When no depth below 16 but 8 survives, a row's samples keep it exactly
// when they are all 257 u, which the ranges tell; each sample's own mask
// could clear nothing else.
bool depthFromRanges(const RowRanges &ranges, SampleDepth &depth)
{
    if ((depth.survives & 0x7fff & ~kSurvivesAt8) != 0 || !depth.any)
        return false;
    if (!ranges.bytesRepeated)
        depth.survives &= quint16(~kSurvivesAt8);
    return true;
}

void addRanges(const RowRanges &ranges, DeepCounts &counts, quint64 pixels)
{
    for (std::size_t c = 0; c < 3; ++c) {
        counts.min[c] = std::min(counts.min[c], int(ranges.min[c]));
        counts.max[c] = std::max(counts.max[c], int(ranges.max[c]));
        counts.sums[c] += ranges.sums[c] * kOpaqueWeight;
    }
    counts.weight += pixels * kOpaqueWeight;
    counts.depth.bitsUsed |= ranges.bitsUsed;
}

// Once no depth below 16 survives and some sample has its lowest bit set,
// the file uses all 16 bits whatever the rest holds.
bool usesEveryBit(const SampleDepth &depth)
{
    return (depth.survives & 0x7fff) == 0 && (depth.bitsUsed & 1) != 0;
}

// Takes in a sample's mask the first time its value comes: the masks of
// the values present, and-ed, are those of every sample.
struct SampleMasks
{
    const quint16 *masks;
    quint8 *seen;
    quint32 survives;

    void take(quint32 v)
    {
        if (!seen[v]) {
            seen[v] = 1;
            survives &= masks[v];
        }
    }
};

// An opaque row: the ranges in lanes, then the luma levels and the samples'
// masks a pixel at a time.
template <int kStride>
void addOpaqueRow(const quint16 *line, int width, DeepCounts &counts, DeepTally::Work &work)
{
    quint32 *const levels = work.opaqueLevels.data();
    const RowRanges ranges = rangesOf<kStride>(line, width);
    addRanges(ranges, counts, quint64(width));
    SampleMasks samples{depthMasks(16).data(), work.seen.data(), counts.depth.survives};
    if (usesEveryBit(counts.depth) || depthFromRanges(ranges, counts.depth)) {
        if constexpr (kStride == 1) {
            for (int x = 0; x < width; ++x)
                ++levels[line[x]];
        } else {
            work.rowLevels.resize(std::size_t(width));
            quint32 *const rowLevels = work.rowLevels.data();
            lumaLevelsOf(line, width, rowLevels);
            for (int x = 0; x < width; ++x)
                ++levels[rowLevels[x]];
        }
        return;
    }
    for (int x = 0; x < width; ++x) {
        const quint32 r = line[kStride * x];
        if constexpr (kStride == 1) {
            samples.take(r);
            ++levels[r];
        } else {
            const quint32 g = line[kStride * x + 1];
            const quint32 b = line[kStride * x + 2];
            samples.take(r);
            samples.take(g);
            samples.take(b);
            ++levels[deepLuma(r, g, b)];
        }
    }
    counts.depth.survives = quint16(samples.survives);
    counts.depth.any = counts.depth.any || width > 0;
}

template <int kStride>
void addOpaqueRows(const QImage &band, DeepCounts &counts, DeepTally::Work &work)
{
    for (int y = 0; y < band.height(); ++y)
        addOpaqueRow<kStride>(reinterpret_cast<const quint16 *>(band.constScanLine(y)), band.width(), counts, work);
}

__attribute__((target_clones("avx2", "default"))) bool rowIsOpaque(const QRgba64 *__restrict line, int width)
{
    quint16 all = 0xffff;
    for (int x = 0; x < width; ++x)
        all &= line[x].alpha();
    return all == 0xffff;
}

// Rows with alpha: an opaque one as above, the others a pixel at a time,
// each pixel weighing its 8-bit alpha, the colour un-premultiplied first
// where it is stored so.
template <bool kPremultiplied>
void addRowsWithAlpha(const QImage &band, DeepCounts &counts, DeepTally::Work &work)
{
    const UnpremultiplyFactors *factors = kPremultiplied ? &unpremultiplyFactors16() : nullptr;
    quint64 *const luma = counts.luma.data();
    SampleDepth &depth = counts.depth;
    for (int y = 0; y < band.height(); ++y) {
        const QRgba64 *line = reinterpret_cast<const QRgba64 *>(band.constScanLine(y));
        // An opaque row holds straight colour, premultiplied or not.
        if (rowIsOpaque(line, band.width())) {
            addOpaqueRow<4>(reinterpret_cast<const quint16 *>(line), band.width(), counts, work);
            continue;
        }
        SampleMasks samples{depthMasks(16).data(), work.seen.data(), depth.survives};
        for (int x = 0; x < band.width(); ++x) {
            const QRgba64 stored = line[x];
            samples.take(stored.red());
            samples.take(stored.green());
            samples.take(stored.blue());
            depth.bitsUsed |= quint32(stored.red() | stored.green() | stored.blue());
            const quint64 w = quint64(reduce16To8(stored.alpha()));
            if (w == 0)
                continue;
            const QRgba64 p = kPremultiplied ? unpremultiplied16(stored, *factors) : stored;
            const int channel[3] = {p.red(), p.green(), p.blue()};
            for (std::size_t c = 0; c < 3; ++c) {
                counts.min[c] = std::min(counts.min[c], channel[c]);
                counts.max[c] = std::max(counts.max[c], channel[c]);
                counts.sums[c] += quint64(channel[c]) * w;
            }
            luma[deepLuma(p.red(), p.green(), p.blue())] += w;
            counts.weight += w;
        }
        depth.survives = quint16(samples.survives);
        depth.any = depth.any || band.width() > 0;
    }
}

} // namespace

void DeepTally::addBand(const QImage &band)
{
    switch (band.format()) {
    case QImage::Format_Grayscale16:
        return addOpaqueRows<1>(band, counts, work);
    case QImage::Format_RGBX64:
        return addOpaqueRows<4>(band, counts, work);
    case QImage::Format_RGBA64:
        return addRowsWithAlpha<false>(band, counts, work);
    case QImage::Format_RGBA64_Premultiplied:
        return addRowsWithAlpha<true>(band, counts, work);
    default:
        return;
    }
}

DeepCounts DeepTally::take()
{
    for (std::size_t level = 0; level < counts.luma.size(); ++level) {
        counts.luma[level] += quint64(work.opaqueLevels[level]) * kOpaqueWeight;
        work.opaqueLevels[level] = 0;
    }
    return std::move(counts);
}
