// Writes valid images in every accepted format, the seeds from which
// make_corpus.py derives its malformed files.
//   vantrel-write-seed-images DIR          small seeds, a few hundred bytes each
//   vantrel-write-seed-images --large DIR  also 10000 x 10000 solid images
//                                          (small files that decode to the full
//                                          pixel budget)
// Every writer variant that Qt offers for a format is used once, so that the
// corpus reaches the different code paths of each decoder (palette, grey,
// 16-bit, alpha, progressive, lossless, compressed strips, orientation).

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>

#include <cstdio>
#include <functional>

namespace {

// Gradients and a few hard edges, so every decoder has real detail to code.
QImage seedPicture(int width, int height, bool withAlpha)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int r = (x * 255) / qMax(1, width - 1);
            const int g = (y * 255) / qMax(1, height - 1);
            const int b = ((x / 4 + y / 4) % 2) ? 230 : 20;
            const int a = withAlpha ? (255 - ((x + y) * 255) / qMax(1, width + height - 2)) : 255;
            line[x] = qRgba(r, g, b, a);
        }
    }
    return image;
}

struct Seed
{
    const char *name;
    const char *format;
    std::function<QImage()> picture;
    std::function<void(QImageWriter &)> configure;
};

bool writeSeed(const QDir &dir, const Seed &seed)
{
    QImageWriter writer(dir.filePath(QString::fromLatin1(seed.name)), seed.format);
    if (seed.configure)
        seed.configure(writer);
    if (writer.write(seed.picture()))
        return true;
    std::fprintf(stderr, "cannot write %s: %s\n", seed.name, qPrintable(writer.errorString()));
    return false;
}

QList<Seed> smallSeeds()
{
    const auto rgb = [] { return seedPicture(37, 23, false).convertToFormat(QImage::Format_RGB32); };
    const auto rgba = [] { return seedPicture(37, 23, true); };
    const auto grey = [] { return seedPicture(37, 23, false).convertToFormat(QImage::Format_Grayscale8); };
    const auto indexed = [] { return seedPicture(37, 23, false).convertToFormat(QImage::Format_Indexed8); };
    const auto mono = [] { return seedPicture(37, 23, false).convertToFormat(QImage::Format_Mono); };
    const auto deep = [] { return seedPicture(37, 23, true).convertToFormat(QImage::Format_RGBA64); };
    const auto wide = [] { return seedPicture(300, 7, false).convertToFormat(QImage::Format_RGB32); };
    const auto quality = [](int q) { return [q](QImageWriter &w) { w.setQuality(q); }; };
    return {
        {"rgb.png", "png", rgb, nullptr},
        {"rgba.png", "png", rgba, nullptr},
        {"grey.png", "png", grey, nullptr},
        {"palette.png", "png", indexed, nullptr},
        {"mono.png", "png", mono, nullptr},
        {"deep.png", "png", deep, nullptr},
        {"baseline.jpg", "jpeg", rgb, quality(75)},
        {"progressive.jpg", "jpeg", wide,
         [](QImageWriter &w) {
             w.setQuality(90);
             w.setProgressiveScanWrite(true);
         }},
        {"grey.jpg", "jpeg", grey, quality(60)},
        {"turned.jpg", "jpeg", rgb,
         [](QImageWriter &w) { w.setTransformation(QImageIOHandler::TransformationRotate90); }},
        {"rgb.bmp", "bmp", rgb, nullptr},
        {"rgba.bmp", "bmp", rgba, nullptr},
        {"palette.bmp", "bmp", indexed, nullptr},
        {"mono.bmp", "bmp", mono, nullptr},
        {"lossy.webp", "webp", rgb, quality(75)},
        {"lossless.webp", "webp", rgba, quality(100)},
        {"rgb.tif", "tiff", rgb, nullptr},
        {"lzw.tif", "tiff", rgba, [](QImageWriter &w) { w.setCompression(1); }},
        {"grey.tif", "tiff", grey, nullptr},
        {"mono.tif", "tiff", mono, nullptr},
        {"palette.tif", "tiff", indexed, nullptr},
        {"deep.tif", "tiff", deep, nullptr},
    };
}

// Solid images at exactly the pixel budget: each file is small, but decodes
// to 100 million pixels.
QList<Seed> largeSeeds()
{
    const auto solid = [] {
        QImage image(10000, 10000, QImage::Format_RGB32);
        image.fill(qRgb(40, 90, 160));
        return image;
    };
    return {
        {"budget.jpg", "jpeg", solid, [](QImageWriter &w) { w.setQuality(50); }},
        {"budget.webp", "webp", solid, [](QImageWriter &w) { w.setQuality(100); }},
        {"budget.tif", "tiff", solid, [](QImageWriter &w) { w.setCompression(1); }},
    };
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const bool large = arguments.size() == 3 && arguments.at(1) == QLatin1String("--large");
    if (arguments.size() != 2 && !large) {
        std::fprintf(stderr, "usage: vantrel-write-seed-images [--large] DIR\n");
        return 2;
    }
    const QDir dir(arguments.last());
    if (!dir.mkpath(QStringLiteral(".")))
        return 1;
    QList<Seed> seeds = smallSeeds();
    if (large)
        seeds += largeSeeds();
    bool ok = true;
    for (const Seed &seed : seeds)
        ok = writeSeed(dir, seed) && ok;
    return ok ? 0 : 1;
}
