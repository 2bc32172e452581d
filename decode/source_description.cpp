#include "decode/source_description.h"

#include "decode/colour_profile.h"
#include "decode/read_budget_device.h"
#include "decode/source_headers.h"

namespace {

// What the headers of any file may take of its bytes: the largest profile
// read, with room for EXIF, XMP, thumbnails and the tags and tables around
// it. However many chunks, markers or tags a file holds, reading stops
// there, and the file is then not described.
constexpr qint64 kHeaderReadBudget = qint64(32) << 20;

struct HeaderReader
{
    const char *decoder;
    std::optional<SourceHeaders> (*read)(QIODevice &);
};

const HeaderReader kHeaderReaders[] = {
    {"png", readPngHeaders},   {"jpeg", readJpegHeaders}, {"bmp", readBmpHeaders},
    {"webp", readWebpHeaders}, {"tiff", readTiffHeaders},
};

std::optional<SourceHeaders> readHeaders(QIODevice &device, const QByteArray &decoder)
{
    for (const HeaderReader &reader : kHeaderReaders) {
        if (decoder == reader.decoder) {
            ReadBudgetDevice bounded(device, kHeaderReadBudget);
            return reader.read(bounded);
        }
    }
    return std::nullopt;
}

} // namespace

SourceDescription describeSource(QIODevice &device, const QByteArray &decoder)
{
    if (!device.isOpen() || device.isSequential() || !device.seek(0))
        return {};
    const std::optional<SourceHeaders> headers = readHeaders(device, decoder);
    device.seek(0);
    if (!headers)
        return {};
    SourceDescription description;
    description.format = QString::fromLatin1(decoder);
    description.bitsPerChannel = headers->bitsPerChannel;
    description.floatSamples = headers->floatSamples;
    description.channels = headers->channels;
    description.orientation = headers->orientation;
    description.hasProfile = headers->hasProfile;
    if (headers->hasProfile) {
        const ColourProfile profile = readColourProfile(headers->profile);
        description.profileDescription = profile.description;
        description.profileIsSrgb = profile.isSrgb;
    }
    return description;
}
