#include "decode/colour_profile.h"
#include "decode/source_headers.h"
#include "decode/tiff_layout.h"

#include <tiffio.h>

namespace {

// The samples of colour a photometric interpretation has, 0 for one not
// described here (CIE Lab, LogLuv, a colour filter array...).
int colourSamples(TIFF *tiff, uint16_t photometric)
{
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE:
        return 1;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR:
        return 3;
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inkSet = INKSET_CMYK;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
        return inkSet == INKSET_CMYK ? 4 : 0;
    }
    default:
        return 0;
    }
}

// By the colour samples and whether any sample is left over for alpha; a
// CMYK image's alpha is not told apart.
QString channelsOf(TIFF *tiff, uint16_t photometric, uint16_t samples)
{
    const int colour = colourSamples(tiff, photometric);
    if (colour == 0 || samples < colour)
        return {};
    const bool extra = samples > colour;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        return extra ? QStringLiteral("grey+alpha") : QStringLiteral("grey");
    case PHOTOMETRIC_PALETTE:
        return QStringLiteral("palette");
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR:
        return extra ? QStringLiteral("rgba") : QStringLiteral("rgb");
    default:
        return QStringLiteral("cmyk");
    }
}

} // namespace

// The tags of the first directory, which is all libtiff reads on opening:
// the directories after it, and any loop among them, are never reached.
std::optional<SourceHeaders> readTiffHeaders(QIODevice &device)
{
    const TiffFile file(device);
    TIFF *tiff = file.tiff;
    if (!tiff)
        return std::nullopt;
    uint16_t bits = 1;
    uint16_t samples = 1;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);

    SourceHeaders headers;
    headers.bitsPerChannel = bits;
    headers.floatSamples = sampleFormat == SAMPLEFORMAT_IEEEFP;
    uint16_t photometric = 0;
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        headers.channels = channelsOf(tiff, photometric, samples);
    // libtiff refuses a value outside 1..8 and leaves the tag unset.
    uint16_t orientation = 1;
    if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8)
        headers.orientation = orientation;
    uint32_t profileBytes = 0;
    void *profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileBytes, &profile)) {
        headers.hasProfile = true;
        if (profile && profileBytes <= uint32_t(kMaxProfileBytes))
            headers.profile = QByteArray(static_cast<const char *>(profile), qsizetype(profileBytes));
    }
    return headers;
}
