#pragma once

#include "common/image_formats.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QString>

#include <memory>

constexpr quint64 kPixelBudget = 100000000;

// Why an input could not be decoded, in the order the checks run; each
// stands for one problem report.
enum class DecodeProblem {
    None,
    NotARegularFile,   // missing, a directory, a device, or cannot be opened
    UnsupportedSuffix, // the name's suffix is not one the tool accepts
    NotAnImage,        // no decoder of the tool's formats recognises the content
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

// An input whose header was read and checked, ready to be decoded.
struct OpenedInput
{
    DecodeProblem problem = DecodeProblem::None;
    QString suffix;           // lower case; set from UnsupportedSuffix on
    quint64 statedPixels = 0; // set from OverBudget on
    QByteArray decoder;       // the decoder of one of the tool's formats; set when problem is None
    QSize statedSize;
    QImage::Format statedFormat = QImage::Format_Invalid;

    std::unique_ptr<QFile> file;
    std::unique_ptr<QByteArray> heldBytes; // what a bounded device reads
    std::unique_ptr<QIODevice> bounded;    // the part of the file the decoder may read, where limited
    std::unique_ptr<QImageReader> reader;  // has read the header

    QIODevice &device() const { return bounded ? *bounded : *file; }
};

// Checks and opens the input at inputPath (a name that
// decodeFileNameArgument made, so any byte string can be opened) with only
// the decoders of the formats the tool accepts (common/image_formats.h),
// and reads its header: its stated size must be within pixelBudget.
OpenedInput openInput(const QString &inputPath, ImageTool tool, quint64 pixelBudget = kPixelBudget);

// The orientation the file states, which Qt applies after decoding.
QImageIOHandler::Transformations statedOrientation(const OpenedInput &input);

// Decodes an opened input whole with Qt's reader. The decoded image must
// have the stated size (or its transpose, once oriented).
DecodedInput decodeWholeImage(OpenedInput &input);

// Sets the input back to its start, with a fresh reader, after something
// else has read the device.
void rewindInput(OpenedInput &input);
