/*
 * Answers which formats a tool accepts, and by which suffixes and decoders, from one static table.
 * The accepted lookups scan its rows in order and filter by the tool's flag, while imageFormat()
 * goes straight to a row by its kind.
 */
#include "common/image_formats.h"

namespace {
constexpr ImageTools kBothTools = ImageTool::Vantrel | ImageTool::VantrelQc;

struct ToolName
{
    ImageTool tool;
    const char *name;
};

const ToolName kToolNames[] = {
    {ImageTool::Vantrel, "vantrel"},
    {ImageTool::VantrelQc, "vantrel-qc"},
};
} // namespace

const QList<ImageFormat> &imageFormats()
{
    // Formats that no tool accepts are here for their type alone: a problem
    // report names what a file holds ("gif under .png") whatever its name.
    static const QList<ImageFormat> formats = {
        {ImageFormatKind::Png, {"png"}, "png", "png", kBothTools},
        {ImageFormatKind::Jpeg, {"jpg", "jpeg"}, "jpeg", "jpeg", kBothTools},
        {ImageFormatKind::Bmp, {"bmp"}, "bmp", "bmp", kBothTools},
        {ImageFormatKind::Webp, {"webp"}, "webp", "webp", kBothTools},
        {ImageFormatKind::Tiff, {"tif", "tiff"}, "tiff", "tiff", kBothTools},
        {ImageFormatKind::Gif, {"gif"}, {}, "gif", {}},
        {ImageFormatKind::Netpbm, {"ppm", "pgm", "pbm", "pam", "pnm"}, {}, "ppm", {}},
        {ImageFormatKind::Ico, {"ico"}, {}, "ico", {}},
        {ImageFormatKind::Svg, {"svg"}, {}, "svg", {}},
    };
    // The table is built on the first call and never changed, so references and pointers to its
    // rows stay valid.
    return formats;
}

const ImageFormat &imageFormat(ImageFormatKind kind)
{
    // The kind's number is the row index: Tiff is 4, the fifth row. Rows and enumerators must
    // therefore change together.
    return imageFormats()[qsizetype(kind)];
}

const ImageFormat *acceptedFormat(ImageTool tool, const QString &suffix)
{
    for (const ImageFormat &format : imageFormats()) {
        // The comparison is case-sensitive, so "PNG" finds nothing. "gif" is in a row without
        // tools and gives null too.
        if (format.tools.testFlag(tool) && format.suffixes.contains(suffix))
            return &format;
    }
    return nullptr;
}

QStringList acceptedSuffixes(ImageTool tool)
{
    QStringList suffixes;
    for (const ImageFormat &format : imageFormats()) {
        if (format.tools.testFlag(tool))
            suffixes += format.suffixes;
    }
    return suffixes;
}

QList<QByteArray> acceptedDecoders(ImageTool tool)
{
    QList<QByteArray> decoders;
    for (const ImageFormat &format : imageFormats()) {
        // Rows with an empty decoder have no tools, so no empty name gets into the list.
        if (format.tools.testFlag(tool) && !decoders.contains(format.decoder))
            decoders.append(format.decoder);
    }
    return decoders;
}

std::optional<ImageTool> imageToolNamed(const QString &name)
{
    for (const ToolName &entry : kToolNames) {
        if (name == QLatin1String(entry.name))
            return entry.tool;
    }
    return std::nullopt;
}
