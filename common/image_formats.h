#pragma once

#include <QByteArray>
#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The image formats the project knows, one row each: the suffixes a file of
// the format is named with, the decoder the tools open it with, the type the
// batch's helper names a file of its bytes, and the tools that accept it. Qt
// Core only, so that the helper tells the batch the suffixes that the tools
// themselves accept. A format the tools decode is a row with its decoder and
// its tools; the decoder itself (decode/) and the test of its bytes
// (batch/file_type.cpp) come with it.

// The commands that measure an image. Each accepts its own set of formats.
enum class ImageTool { Vantrel = 0x1, VantrelQc = 0x2 };
Q_DECLARE_FLAGS(ImageTools, ImageTool)
Q_DECLARE_OPERATORS_FOR_FLAGS(ImageTools)

// A format by what it is, for the code that tells a file's format by its
// bytes; imageFormats() holds one row of each, in this order.
enum class ImageFormatKind { Png, Jpeg, Bmp, Webp, Tiff, Gif, Netpbm, Ico, Svg };

struct ImageFormat
{
    ImageFormatKind kind;
    QStringList suffixes; // lower case
    QByteArray decoder;   // the Qt image format the tools decode it with; empty where none does
    QString typeName;     // the type of a file of its bytes (source.json's "type")
    ImageTools tools;     // the tools that accept a file of one of its suffixes
};

// Every row, in the order the tools try their decoders on a file's content
// and list their suffixes.
const QList<ImageFormat> &imageFormats();

const ImageFormat &imageFormat(ImageFormatKind kind);

// The format whose suffix (in lower case) the tool accepts, or null when
// the tool accepts no file of that suffix.
const ImageFormat *acceptedFormat(ImageTool tool, const QString &suffix);

// The suffixes the tool accepts, in the order of the rows.
QStringList acceptedSuffixes(ImageTool tool);

// The decoders of the formats the tool accepts, in the order of the rows.
QList<QByteArray> acceptedDecoders(ImageTool tool);

// The tool that bears the command name ("vantrel", "vantrel-qc"), or none.
std::optional<ImageTool> imageToolNamed(const QString &name);
