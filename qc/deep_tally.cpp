#include "qc/deep_tally.h"

#include "qc/visible_counts.h"

#include "stats/straight_colour.h"

#include <QRgba64>

#include <algorithm>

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
    for (std::size_t word = 0; word < samplesPresent.size(); ++word)
        samplesPresent[word] |= other.samplesPresent[word];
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
inline int deepLuma(quint32 r, quint32 g, quint32 b)
{
    return int((2126 * r + 7152 * g + 722 * b + 5000) / 10000);
}

inline void markPresent(quint64 *present, quint32 v)
{
    present[v >> 6] |= quint64(1) << (v & 63);
}

// The running figures of one band, kept in locals so that the loop holds
// them in registers.
struct BandFigures
{
    std::array<int, 3> min;
    std::array<int, 3> max;
    std::array<quint64, 3> sums;
    quint64 weight;

    explicit BandFigures(const DeepCounts &counts)
        : min(counts.min), max(counts.max), sums(counts.sums), weight(counts.weight)
    {
    }
    void add(quint32 r, quint32 g, quint32 b, quint64 w, quint64 *luma)
    {
        const quint32 channel[3] = {r, g, b};
        for (std::size_t c = 0; c < 3; ++c) {
            min[c] = std::min(min[c], int(channel[c]));
            max[c] = std::max(max[c], int(channel[c]));
            sums[c] += quint64(channel[c]) * w;
        }
        luma[deepLuma(r, g, b)] += w;
        weight += w;
    }
    void storeInto(DeepCounts &counts) const
    {
        counts.min = min;
        counts.max = max;
        counts.sums = sums;
        counts.weight = weight;
    }
};

void addGreys(const QImage &band, DeepCounts &counts)
{
    BandFigures figures(counts);
    quint64 *const luma = counts.luma.data();
    quint64 *const present = counts.samplesPresent.data();
    for (int y = 0; y < band.height(); ++y) {
        const quint16 *line = reinterpret_cast<const quint16 *>(band.constScanLine(y));
        for (int x = 0; x < band.width(); ++x) {
            const quint32 v = line[x];
            markPresent(present, v);
            figures.add(v, v, v, kOpaqueWeight, luma);
        }
    }
    figures.storeInto(counts);
}

template <bool kAlpha, bool kPremultiplied>
void addColours(const QImage &band, DeepCounts &counts)
{
    BandFigures figures(counts);
    quint64 *const luma = counts.luma.data();
    quint64 *const present = counts.samplesPresent.data();
    const UnpremultiplyFactors *factors = kPremultiplied ? &unpremultiplyFactors16() : nullptr;
    for (int y = 0; y < band.height(); ++y) {
        const QRgba64 *line = reinterpret_cast<const QRgba64 *>(band.constScanLine(y));
        for (int x = 0; x < band.width(); ++x) {
            const QRgba64 stored = line[x];
            markPresent(present, stored.red());
            markPresent(present, stored.green());
            markPresent(present, stored.blue());
            quint64 w = kOpaqueWeight;
            QRgba64 p = stored;
            if constexpr (kAlpha) {
                w = quint64(reduce16To8(stored.alpha()));
                if (w == 0)
                    continue;
                if constexpr (kPremultiplied)
                    p = unpremultiplied16(stored, *factors);
            }
            figures.add(p.red(), p.green(), p.blue(), w, luma);
        }
    }
    figures.storeInto(counts);
}

} // namespace

void DeepTally::addBand(const QImage &band)
{
    switch (band.format()) {
    case QImage::Format_Grayscale16:
        return addGreys(band, counts);
    case QImage::Format_RGBX64:
        return addColours<false, false>(band, counts);
    case QImage::Format_RGBA64:
        return addColours<true, false>(band, counts);
    case QImage::Format_RGBA64_Premultiplied:
        return addColours<true, true>(band, counts);
    default:
        return;
    }
}
