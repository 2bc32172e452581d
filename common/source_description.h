#pragma once

#include <QString>

#include <optional>

// What an image file says of itself in its own headers, read with the
// format's own library rather than taken from the decoded picture.
struct SourceDescription
{
    // "png", "jpeg", "bmp", "webp", "tiff"; empty when the headers could not
    // be read.
    QString format;
    // As stored: 1, 2, 4, 8, 16 or 32 (a palette's index depth); 0 when
    // unknown.
    int bitsPerChannel = 0;
    // Floating-point samples (a 16- or 32-bit float TIFF).
    bool floatSamples = false;
    // "grey", "grey+alpha", "rgb", "rgba", "palette" or "cmyk"; empty when
    // unknown.
    QString channels;
    // An embedded ICC profile, and its description ('desc' tag, ICC v2 or
    // v4); empty when the profile has none that reads.
    bool hasProfile = false;
    QString profileDescription;
    // Whether the profile's colours are sRGB's (its primaries and tone
    // curves, within a tolerance); unset without a profile, or when the
    // profile cannot be read.
    std::optional<bool> profileIsSrgb;
    // EXIF orientation 1..8; 1 when the file has none.
    int orientation = 1;
};
