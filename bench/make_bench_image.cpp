// Writes a synthetic photo-like image for the benchmarks:
//   make-bench-image OUTPUT WIDTH HEIGHT [PIXEL-FORMAT [QUALITY]]
// PIXEL-FORMAT names the QImage format the pixels are made in before saving
// (rgb32, argb32, argb32pm, rgb888, gray8, gray16, indexed8, mono, rgbx64,
// rgba64, rgba64pm); the file format follows OUTPUT's suffix. The content is
// smooth gradients with fine noise, so that encoders and decoders do the work
// they do on photographs.

#include "bench_images.h"

#include <QImageWriter>
#include <QString>

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const QString output = QString::fromLocal8Bit(argv[1]);
    const int width = atoi(argv[2]);
    const int height = atoi(argv[3]);
    const QString formatName = argc > 4 ? QString::fromLatin1(argv[4]) : QStringLiteral("rgb32");
    const std::optional<QImage::Format> format = benchFormatNamed(formatName);
    if (!format || width <= 0 || height <= 0)
        return 2;

    QImageWriter writer(output);
    if (argc > 5)
        writer.setQuality(atoi(argv[5]));
    return writer.write(photoLikeImage(width, height, *format)) ? 0 : 1;
}
