#include "decode/band_decoding.h"
#include "decode/jpeg_bands.h"
#include "decode/png_bands.h"
#include "decode/tiff_bands.h"
#include "decode/webp_bands.h"

#include <gtest/gtest.h>

namespace {

// Each of Qt's decoder names finds its own band decoder in the tool's table,
// and none in the table of whole images only; BMP has none, and the names
// are Qt's exactly.
TEST(BandDecoding, TheToolsTableFindsEachBandDecoderByItsDecoderName)
{
    const struct
    {
        const char *decoder;
        BandDecoder expected;
    } cases[] = {
        {"jpeg", decodeJpegBands}, {"png", decodePngBands}, {"webp", decodeWebpBands}, {"tiff", decodeTiffBands},
        {"bmp", nullptr},          {"gif", nullptr},        {"", nullptr},             {"JPEG", nullptr},
        {"tif", nullptr},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(bandDecoderFor(kBandDecoders, c.decoder), c.expected) << '"' << c.decoder << '"';
        EXPECT_EQ(bandDecoderFor(*wholeImagesOnly(), c.decoder), nullptr) << '"' << c.decoder << '"';
    }
}

} // namespace
