#pragma once

#include "common/source_description.h"

#include <QByteArray>
#include <QIODevice>

// Reads the headers of the image on device, whose Qt decoder is `decoder`
// ("png", "jpeg", "bmp", "webp", "tiff"). Leaves the device at its start.
// Never reads the pixels; bounded in time and memory whatever the file
// holds.
SourceDescription describeSource(QIODevice &device, const QByteArray &decoder);
