#include "decode/colour_profile.h"
#include "decode/exif_orientation.h"
#include "decode/jpeg_reading.h"
#include "decode/source_headers.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr int kIccMarker = JPEG_APP0 + 2;
constexpr char kExifSignature[] = "Exif\0"; // and the pad byte after it
constexpr char kIccSignature[] = "ICC_PROFILE";

// To the first scan, with the EXIF and ICC segments kept: libjpeg keeps
// every one in memory, which the device's read budget bounds.
bool readHeader(JpegDecoder &decoder, QIODevice &device)
{
    if (setjmp(decoder.error.jump))
        return false;
    startJpegDecompress(decoder, device);
    jpeg_save_markers(&decoder.info, kExifMarker, 0xFFFF);
    jpeg_save_markers(&decoder.info, kIccMarker, 0xFFFF);
    return jpeg_read_header(&decoder.info, TRUE) == JPEG_HEADER_OK;
}

// The profile put together from its segments, in libjpeg's malloc'd memory;
// false where the segments do not make one whole (a warning libjpeg drops).
bool readIccProfile(JpegDecoder &decoder, JOCTET **data, unsigned int *length)
{
    if (setjmp(decoder.error.jump))
        return false;
    return jpeg_read_icc_profile(&decoder.info, data, length);
}

bool startsWith(const jpeg_saved_marker_ptr marker, const char *signature, size_t length)
{
    return marker->data_length >= length && std::memcmp(marker->data, signature, length) == 0;
}

QString channelsOf(J_COLOR_SPACE space)
{
    switch (space) {
    case JCS_GRAYSCALE:
        return QStringLiteral("grey");
    case JCS_YCbCr:
    case JCS_RGB:
        return QStringLiteral("rgb");
    case JCS_CMYK:
    case JCS_YCCK:
        return QStringLiteral("cmyk");
    default:
        return {};
    }
}

SourceHeaders headersOf(JpegDecoder &decoder)
{
    const jpeg_decompress_struct &info = decoder.info;
    SourceHeaders headers;
    // libjpeg-turbo as Debian builds it reads 8-bit samples only: a 12-bit
    // file stops at its frame header and is not described.
    headers.bitsPerChannel = info.data_precision;
    headers.channels = channelsOf(info.jpeg_color_space);
    bool exifRead = false;
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == kIccMarker && startsWith(marker, kIccSignature, sizeof kIccSignature))
            headers.hasProfile = true;
        if (marker->marker == kExifMarker && !exifRead && startsWith(marker, kExifSignature, sizeof kExifSignature)) {
            headers.orientation =
                exifOrientation(QByteArray(reinterpret_cast<const char *>(marker->data), qsizetype(marker->data_length)));
            exifRead = true;
        }
    }
    JOCTET *profile = nullptr;
    unsigned int profileBytes = 0;
    if (headers.hasProfile && readIccProfile(decoder, &profile, &profileBytes) && profile &&
        profileBytes <= unsigned(kMaxProfileBytes))
        headers.profile = QByteArray(reinterpret_cast<const char *>(profile), qsizetype(profileBytes));
    std::free(profile);
    return headers;
}

} // namespace

std::optional<SourceHeaders> readJpegHeaders(QIODevice &device)
{
    const std::unique_ptr<JpegDecoder> decoder = newJpegDecoder();
    std::optional<SourceHeaders> headers;
    if (readHeader(*decoder, device))
        headers = headersOf(*decoder);
    jpeg_destroy_decompress(&decoder->info);
    return headers;
}
