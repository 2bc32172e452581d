#pragma once

#include "qc/visible_counts.h"

#include <QImage>

// Counts the visible picture of an image with alpha, a band of rows at a
// time in any order. An image without alpha needs none: its counts follow
// from the statistics and the densities (opaqueVisibleCounts).
class VisibleTally
{
public:
    void addBand(const QImage &band);
    void merge(const VisibleTally &other) { counts.merge(other.counts); }
    VisibleCounts take() { return std::move(counts); }

private:
    VisibleCounts counts;
};
