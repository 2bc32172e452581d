#pragma once

#include "qc/sample_depth.h"

#include <QImage>

#include <array>
#include <vector>

constexpr int kDeepLevels = 65536;

// A 16-bit picture on its own scale, 0..65535, weighed as the visible
// counts are (each pixel by its 8-bit alpha): the channels' ranges and sums
// and the luma levels, lround(0.2126 R + 0.7152 G + 0.0722 B) in exact
// integers. Beside them, how many bits the colour samples of the file use,
// every sample seen or not.
struct DeepCounts
{
    std::array<int, 3> min{kDeepLevels - 1, kDeepLevels - 1, kDeepLevels - 1}; // of the visible pixels
    std::array<int, 3> max{0, 0, 0};
    std::array<quint64, 3> sums{}; // level x weight
    std::vector<quint64> luma = std::vector<quint64>(kDeepLevels, 0);
    quint64 weight = 0;
    SampleDepth depth;

    void merge(const DeepCounts &other);
};

// The formats whose pixels hold 16 bits a channel as decoded.
bool holdsDeepSamples(QImage::Format format);

// Counts bands of an image in one of those formats, in any order.
class DeepTally
{
public:
    void addBand(const QImage &band);
    // Takes in everything another tally of the same image counted.
    void merge(DeepTally &other) { counts.merge(other.take()); }
    // The counts of everything added; the tally is spent.
    DeepCounts take();

    // What the sweep keeps beside the counts, to spend less per pixel: the
    // luma levels of opaque pixels, one unit each (255 of the counts'),
    // which sample values have had their masks taken in, and a row's levels.
    struct Work
    {
        std::vector<quint32> opaqueLevels = std::vector<quint32>(kDeepLevels, 0);
        std::vector<quint8> seen = std::vector<quint8>(kDeepLevels, 0);
        std::vector<quint32> rowLevels; // one row's luma levels, before they are counted
    };

private:
    DeepCounts counts;
    Work work;
};
