#pragma once

#include <QImage>

#include <array>
#include <cstdint>

using ChannelHistogram = std::array<quint64, 256>;

// Per-channel counts of one decoded image, in 8-bit straight RGB.
struct PixelStatistics
{
    ChannelHistogram histogramR{};
    ChannelHistogram histogramG{};
    ChannelHistogram histogramB{};
    quint64 pixels = 0;
    quint64 alphaPixels = 0; // pixels whose alpha is below 255, when the image has alpha
    quint64 clippedR = 0;
    quint64 clippedG = 0;
    quint64 clippedB = 0;
    quint64 shadowR = 0;
    quint64 shadowG = 0;
    quint64 shadowB = 0;
    double meanR = 0.0;
    double meanG = 0.0;
    double meanB = 0.0;
};
