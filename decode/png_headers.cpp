#include "decode/colour_profile.h"
#include "decode/exif_orientation.h"
#include "decode/png_reading.h"
#include "decode/source_headers.h"

#include <csetjmp>

namespace {

// The chunks read besides IHDR, PLTE and tRNS: every other ancillary chunk
// is passed over unread, so that no text inflates on the way to the image
// data.
const png_byte kChunksRead[] = "iCCP\0eXIf\0";

// png_read_info reads every chunk before the first image data, and no
// further.
bool readInfo(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kChunksRead, 2);
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_SKIP_sRGB_CHECK_PROFILE)
    // Whether a profile is sRGB is judged from its colours, not from
    // libpng's list of known ones.
    png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
#endif
    png_read_info(png, info);
    return true;
}

QString channelsOf(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        return QStringLiteral("grey");
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return QStringLiteral("grey+alpha");
    case PNG_COLOR_TYPE_RGB:
        return QStringLiteral("rgb");
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return QStringLiteral("rgba");
    case PNG_COLOR_TYPE_PALETTE:
        return QStringLiteral("palette");
    default:
        return {};
    }
}

} // namespace

// The profile is what libpng keeps of an iCCP chunk: one whose header does
// not hold together, whose colour space is not the image's, or that inflates
// past libpng's limit on a chunk (8 MB) is dropped with a warning, as in
// every reader on libpng, and the file then reads as having none. An eXIf
// chunk after the image data is not read.
std::optional<SourceHeaders> readPngHeaders(QIODevice &device)
{
    PngReadStructs structs;
    if (!structs.isValid())
        return std::nullopt;
    PngDeviceSource source{&device, false};
    structs.readFrom(source);
    if (!readInfo(structs.png, structs.info))
        return std::nullopt;

    SourceHeaders headers;
    const int colourType = png_get_color_type(structs.png, structs.info);
    // A palette's depth is that of its indices.
    headers.bitsPerChannel = png_get_bit_depth(structs.png, structs.info);
    headers.channels = channelsOf(colourType);

    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileBytes = 0;
    if (png_get_iCCP(structs.png, structs.info, &name, &compression, &profile, &profileBytes)) {
        headers.hasProfile = true;
        if (profile && profileBytes <= png_uint_32(kMaxProfileBytes))
            headers.profile = QByteArray(reinterpret_cast<const char *>(profile), qsizetype(profileBytes));
    }
    png_uint_32 exifBytes = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(structs.png, structs.info, &exifBytes, &exif) && exif)
        headers.orientation = exifOrientation(QByteArray(reinterpret_cast<const char *>(exif), qsizetype(exifBytes)));
    return headers;
}
