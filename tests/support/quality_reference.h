#pragma once

// The quality figures and the thumbnail's area sums of an image, worked out
// the slow way from what Qt reports for each pixel, for tests to hold the
// tool's sweeps against. Nothing here uses the tool's own readers, cells or
// rounding: QImage::pixelColor stands for the statistics' reading, a
// conversion to Format_ARGB32 for the densities'.

#include "qc/quality_figures.h"
#include "stats/quality_tally.h"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quality_reference {

// Luma level as the waveform places a pixel of 8-bit straight colour.
inline int lumaLevel(QRgb p)
{
    const long level = std::lround((qGreen(p) * 0.7152 + qRed(p) * 0.2126) + qBlue(p) * 0.0722);
    return int(std::clamp(level, 0L, 255L));
}

// The distance from neutral of the centre of the pixel's vectorscope cell.
inline double chromaMagnitude(QRgb p)
{
    const double r = qRed(p) / 255.0;
    const double g = qGreen(p) / 255.0;
    const double b = qBlue(p) / 255.0;
    const double y = (g * 0.7152 + r * 0.2126) + b * 0.0722;
    const long column = std::clamp(std::lround(((b - y) / 1.8556 + 0.5) * 255.0), 0L, 255L);
    const long row = std::clamp(std::lround(((r - y) / 1.5748 + 0.5) * 255.0), 0L, 255L);
    const double cb = double(column) / 255.0 - 0.5;
    const double cr = double(row) / 255.0 - 0.5;
    return std::sqrt(cb * cb + cr * cr);
}

// A value and the weight it carries: a pixel's alpha, 0 to 255.
template <typename T>
struct Weighed
{
    T value;
    quint64 weight;
};

template <typename T>
quint64 totalWeight(const std::vector<Weighed<T>> &values)
{
    quint64 total = 0;
    for (const Weighed<T> &v : values)
        total += v.weight;
    return total;
}

// The smallest value that at least percent % of the weight does not exceed,
// the values taken in ascending order.
template <typename T>
T percentileOf(std::vector<Weighed<T>> values, int percent)
{
    const quint64 total = totalWeight(values);
    if (total == 0)
        return T();
    std::stable_sort(values.begin(), values.end(),
                     [](const Weighed<T> &a, const Weighed<T> &b) { return a.value < b.value; });
    quint64 cumulative = 0;
    for (const Weighed<T> &v : values) {
        cumulative += v.weight;
        if (cumulative * 100 >= quint64(percent) * total)
            return v.value;
    }
    return values.back().value;
}

// Rounded to nearest 1/scale, halves up, from the exact ratio of integers.
inline double roundedRatio(quint64 numerator, quint64 denominator, quint64 scale)
{
    return double((2 * numerator * scale + denominator) / (2 * denominator)) / double(scale);
}

// A weight of alpha units as whole pixels, to the nearest.
inline quint64 pixelsOf(quint64 weight)
{
    return quint64(roundedRatio(weight, 255, 1));
}

inline ChannelFigures channelOf(const std::vector<Weighed<int>> &values)
{
    ChannelFigures channel;
    std::vector<Weighed<int>> seen;
    for (const Weighed<int> &v : values)
        if (v.weight > 0)
            seen.push_back(v);
    if (seen.empty())
        return channel;
    const auto byValue = [](const Weighed<int> &a, const Weighed<int> &b) { return a.value < b.value; };
    channel.min = std::min_element(seen.begin(), seen.end(), byValue)->value;
    channel.max = std::max_element(seen.begin(), seen.end(), byValue)->value;
    channel.p01 = percentileOf(seen, 1);
    channel.p99 = percentileOf(seen, 99);
    return channel;
}

// Every figure of qc.json that describes the picture, for the image as it
// stands (no orientation): each pixel weighs its alpha, so one nobody can
// see counts nothing and an opaque one a whole pixel.
inline QualityFigures figuresOf(const QImage &image)
{
    QualityFigures figures;
    figures.size = image.size();
    figures.pixels = quint64(image.width()) * quint64(image.height());
    const QImage converted = image.convertToFormat(QImage::Format_ARGB32);
    std::vector<Weighed<int>> levels, reds, greens, blues;
    std::vector<Weighed<double>> magnitudes;
    quint64 levelSum = 0, below16 = 0, above235 = 0, all255 = 0, all0 = 0;
    std::vector<quint64> histogram(256, 0);
    double magnitudeSum = 0.0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb scoped = converted.pixel(x, y);
            const quint64 w = quint64(qAlpha(scoped));
            const int level = lumaLevel(scoped);
            levels.push_back({level, w});
            histogram[std::size_t(level)] += w;
            levelSum += quint64(level) * w;
            below16 += level < 16 ? w : 0;
            above235 += level > 235 ? w : 0;
            magnitudes.push_back({chromaMagnitude(scoped), w});
            magnitudeSum += double(w) * magnitudes.back().value;

            const QColor colour = image.pixelColor(x, y);
            const quint64 a = quint64(colour.alpha());
            reds.push_back({colour.red(), a});
            greens.push_back({colour.green(), a});
            blues.push_back({colour.blue(), a});
            all255 += colour.red() == 255 && colour.green() == 255 && colour.blue() == 255 ? a : 0;
            all0 += colour.red() == 0 && colour.green() == 0 && colour.blue() == 0 ? a : 0;
        }
    }
    const quint64 weight = totalWeight(reds);
    figures.visiblePixels = pixelsOf(weight);
    for (std::size_t level = 0; level < 256; ++level)
        figures.luma.histogram[level] = pixelsOf(histogram[level]);
    figures.luma.below16 = pixelsOf(below16);
    figures.luma.above235 = pixelsOf(above235);
    figures.extremes.all255 = pixelsOf(all255);
    figures.extremes.all0 = pixelsOf(all0);
    if (weight == 0)
        return figures;
    figures.luma.mean = roundedRatio(levelSum, weight, 10);
    figures.luma.p01 = percentileOf(levels, 1);
    figures.luma.p05 = percentileOf(levels, 5);
    figures.luma.p50 = percentileOf(levels, 50);
    figures.luma.p95 = percentileOf(levels, 95);
    figures.luma.p99 = percentileOf(levels, 99);
    figures.red = channelOf(reds);
    figures.green = channelOf(greens);
    figures.blue = channelOf(blues);
    figures.chroma.mean = std::round(magnitudeSum / double(weight) * 1e4) / 1e4;
    figures.chroma.p99 = std::round(percentileOf(magnitudes, 99) * 1e4) / 1e4;
    return figures;
}

// The deep figures of an image of 16 bits a channel, from the 16-bit colour
// QColor reports for each pixel, weighed by its 8-bit alpha.
inline DeepFigures deepFiguresOf(const QImage &image)
{
    DeepFigures deep;
    std::vector<Weighed<int>> channels[3];
    std::vector<Weighed<int>> levels;
    quint64 sums[3] = {0, 0, 0};
    quint64 levelSum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            const QRgba64 p = colour.rgba64();
            const quint64 w = quint64(colour.alpha());
            const int values[3] = {p.red(), p.green(), p.blue()};
            for (int c = 0; c < 3; ++c) {
                channels[c].push_back({values[c], w});
                sums[c] += quint64(values[c]) * w;
            }
            // 0.2126 R + 0.7152 G + 0.0722 B, halves up, in exact integers.
            const int level = int((2126 * quint64(values[0]) + 7152 * quint64(values[1]) +
                                   722 * quint64(values[2]) + 5000) / 10000);
            levels.push_back({level, w});
            levelSum += quint64(level) * w;
        }
    }
    const quint64 weight = totalWeight(levels);
    if (weight == 0)
        return deep;
    for (int c = 0; c < 3; ++c) {
        const ChannelFigures range = channelOf(channels[c]);
        deep.channels[std::size_t(c)] = {range.min, range.max, roundedRatio(sums[c], weight, 100)};
    }
    deep.lumaP01 = percentileOf(levels, 1);
    deep.lumaP50 = percentileOf(levels, 50);
    deep.lumaP99 = percentileOf(levels, 99);
    deep.lumaMean = roundedRatio(levelSum, weight, 100);
    return deep;
}

// The pixels at either end of the range in all three channels, each pixel
// once, seen or not.
inline ExtremePixels extremesOf(const QImage &image)
{
    ExtremePixels extremes;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            extremes.all255 += c.red() == 255 && c.green() == 255 && c.blue() == 255;
            extremes.all0 += c.red() == 0 && c.green() == 0 && c.blue() == 0;
        }
    }
    return extremes;
}

// Length of [a0, a1) ∩ [b0, b1).
inline quint64 overlapOf(quint64 a0, quint64 a1, quint64 b0, quint64 b1)
{
    const quint64 from = std::max(a0, b0);
    const quint64 to = std::min(a1, b1);
    return to > from ? to - from : 0;
}

// Per source pixel and per cell, the units they share: along x, pixel x
// covers [x * cells, (x + 1) * cells) and cell t covers [t * source,
// (t + 1) * source); the weight is the product of both axes' overlaps.
inline AreaSums areaSumsOf(const QImage &image, QSize cells)
{
    AreaSums area;
    area.source = image.size();
    area.cells = cells;
    area.sums.assign(std::size_t(cells.width()) * std::size_t(cells.height()) * 4, 0);
    const quint64 w = quint64(image.width()), h = quint64(image.height());
    const quint64 tw = quint64(cells.width()), th = quint64(cells.height());
    for (quint64 y = 0; y < h; ++y) {
        for (quint64 x = 0; x < w; ++x) {
            const QColor c = image.pixelColor(int(x), int(y));
            const quint64 a = quint64(c.alpha());
            // Only the cells from the one holding the pixel's first unit to
            // the one holding its last can share any.
            for (quint64 ty = y * th / h; ty <= ((y + 1) * th - 1) / h; ++ty) {
                const quint64 oy = overlapOf(y * th, (y + 1) * th, ty * h, (ty + 1) * h);
                for (quint64 tx = x * tw / w; tx <= ((x + 1) * tw - 1) / w; ++tx) {
                    const quint64 weight = oy * overlapOf(x * tw, (x + 1) * tw, tx * w, (tx + 1) * w);
                    quint64 *cell = area.sums.data() + (ty * tw + tx) * 4;
                    cell[0] += quint64(c.red()) * a * weight;
                    cell[1] += quint64(c.green()) * a * weight;
                    cell[2] += quint64(c.blue()) * a * weight;
                    cell[3] += a * weight;
                }
            }
        }
    }
    return area;
}

// Each cell's average over grey 128 where it is transparent, rounded to
// nearest with halves up.
inline QImage compositeOf(const AreaSums &area)
{
    QImage image(area.cells, QImage::Format_RGB32);
    const quint64 full = 255 * quint64(area.source.width()) * quint64(area.source.height());
    for (int y = 0; y < area.cells.height(); ++y) {
        for (int x = 0; x < area.cells.width(); ++x) {
            const quint64 *cell = area.sums.data() + (std::size_t(y) * std::size_t(area.cells.width()) + std::size_t(x)) * 4;
            int value[3];
            for (int c = 0; c < 3; ++c)
                value[c] = int(roundedRatio(cell[c] + 128 * (full - cell[3]), full, 1));
            image.setPixel(x, y, qRgb(value[0], value[1], value[2]));
        }
    }
    return image;
}

} // namespace quality_reference
