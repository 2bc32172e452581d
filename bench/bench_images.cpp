/*
 * Builds a synthetic picture whose pixels depend only on size and format, and maps format names to
 * QImage formats. benchFormats() holds the one table, which benchFormatNamed() searches.
 * photoLikeImage() fills a 16-bit RGBA image with sine gradients, noise and an alpha ramp, then
 * converts the finished image to the format asked for.
 */
#include "bench_images.h"

#include <QRandomGenerator>

#include <cmath>

const std::vector<BenchFormat> &benchFormats()
{
    static const std::vector<BenchFormat> formats = {
        {"rgb32", QImage::Format_RGB32},
        {"argb32", QImage::Format_ARGB32},
        {"argb32pm", QImage::Format_ARGB32_Premultiplied},
        {"rgb888", QImage::Format_RGB888},
        {"gray8", QImage::Format_Grayscale8},
        {"gray16", QImage::Format_Grayscale16},
        {"indexed8", QImage::Format_Indexed8},
        {"mono", QImage::Format_Mono},
        {"rgbx64", QImage::Format_RGBX64},
        {"rgba64", QImage::Format_RGBA64},
        {"rgba64pm", QImage::Format_RGBA64_Premultiplied},
    };
    return formats;
}

// The match is exact and case-sensitive; an unknown name gives nullopt, which make-bench-image
// turns into exit status 2.
std::optional<QImage::Format> benchFormatNamed(const QString &name)
{
    for (const BenchFormat &f : benchFormats())
        if (name == QLatin1String(f.name))
            return f.format;
    return std::nullopt;
}

QImage photoLikeImage(int width, int height, QImage::Format format)
{
    // Made in 16 bits a channel so that deep formats keep values between the 8-bit steps.
    QImage image(width, height, QImage::Format_RGBA64);
    // The fixed seed gives every call the same noise, so runs work on equal pixels.
    QRandomGenerator random(1234);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgba64 *>(image.scanLine(y));
        const double v = double(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            const quint32 noise = random.generate();
            const auto channel = [noise](double level, int shift) {
                // Shifts 0, 10 and 20 give each channel its own ten bits of the one draw. The
                // jitter of -512 to 511, times 8, exceeds the gradients' margin: level 0.05 is
                // 3276, and 3276 - 4096 would wrap in quint16 without the clamp.
                const int jitter = int((noise >> shift) & 0x3ff) - 512;
                return quint16(std::clamp(int(level * 65535.0) + jitter * 8, 0, 65535));
            };
            const double r = 0.5 + 0.45 * std::sin(6.0 * u + 2.0 * v);
            const double g = 0.5 + 0.45 * std::sin(4.0 * v - 3.0 * u + 1.0);
            const double b = 0.5 + 0.45 * std::cos(5.0 * u * v + 0.5);
            // The lower right quarter fades to transparent.
            const double a = (u > 0.5 && v > 0.5) ? std::max(0.0, 1.0 - (u - 0.5) * 2.0) : 1.0;
            line[x] = qRgba64(channel(r, 0), channel(g, 10), channel(b, 20), quint16(a * 65535.0));
        }
    }
    if (format == QImage::Format_Indexed8)
        return image.convertToFormat(QImage::Format_ARGB32).convertToFormat(format, Qt::ThresholdDither);
    return image.convertToFormat(format);
}
