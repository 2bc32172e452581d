#pragma once

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

struct BenchFormat
{
    const char *name;
    QImage::Format format;
};

// Every format a decoder can hand back, the baseline first.
const std::vector<BenchFormat> &benchFormats();
std::optional<QImage::Format> benchFormatNamed(const QString &name);

// Smooth gradients with fine noise and translucent areas, in the given format.
QImage photoLikeImage(int width, int height, QImage::Format format);
