#pragma once

#include "qc/visible_counts.h"

#include <QImage>

#include <array>
#include <vector>

// What the pixels that are not opaque take away from an image's plain
// counts: each such pixel counts alpha - 255 of what an opaque one counts
// (all of it at alpha 0). The visible counts are the plain counts, weighed
// as opaque, plus these.
struct VisibleDeltas
{
    std::array<qint64, 256> luma{};
    std::array<qint64, 256> red{};
    std::array<qint64, 256> green{};
    std::array<qint64, 256> blue{};
    std::vector<qint64> chroma = std::vector<qint64>(kDensityGridCells, 0);
    qint64 all255 = 0;
    qint64 all0 = 0;
    qint64 weight = 0;

    void merge(const VisibleDeltas &other);
};

// Counts the deltas of an image with alpha, a band of rows at a time in any
// order, reading each pixel as the plain count it corrects read it. Opaque
// pixels cost a look at their alpha; a run of one colour that is not opaque
// is weighed once.
class VisibleTally
{
public:
    void addBand(const QImage &band);
    void merge(const VisibleTally &other) { deltas.merge(other.deltas); }
    VisibleDeltas take() { return std::move(deltas); }

private:
    VisibleDeltas deltas;
};
