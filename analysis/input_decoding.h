#pragma once

#include <QImage>
#include <QString>

constexpr quint64 kPixelBudget = 100000000;

// Why an input could not be decoded, in the order the checks run; each
// stands for one problem report.
enum class DecodeProblem {
    None,
    NotARegularFile,   // missing, a directory, a device, or cannot be opened
    UnsupportedSuffix, // the name's suffix is not one the tool accepts
    NotAnImage,        // no accepted decoder (PNG, JPEG, BMP, WebP, TIFF) recognises the content
    NoDimensions,      // the decoder states no usable size
    OverBudget,        // the stated size exceeds the pixel budget
    DecodeFailed,      // decoding failed, or gave an image other than the one stated
};

struct DecodedInput
{
    DecodeProblem problem = DecodeProblem::None;
    QString suffix;          // lower case; set from UnsupportedSuffix on
    quint64 statedPixels = 0; // set from OverBudget on
    QImage image;            // set when problem is None
};

// Checks, opens and decodes the input at inputPath (a name that
// decodeFileNameArgument made, so any byte string can be opened), with only
// the tool's own decoders and within pixelBudget, stated and decoded.
DecodedInput decodeInput(const QString &inputPath, quint64 pixelBudget = kPixelBudget);
