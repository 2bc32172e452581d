// libFuzzer harness for the source description (decode/source_description.h):
// the header readers of every format on hostile files, through libpng's and
// libjpeg's error longjmps, libtiff's directory, the WebP container walk and
// the BMP headers, and lcms2 on whatever profile the file embeds, within
// its memory budget. VANTREL_FUZZ_SUFFIX picks the format (png, the
// default, jpg / jpeg, bmp, webp, tif / tiff).
//
// The run aborts on a description out of its fields' ranges, or one that
// leaves the device anywhere but at its start; the sanitizers and
// libFuzzer's limits catch the rest (memory errors, leaks, time-outs, an
// allocation over the limit).

#include "fuzz_support.h"
#include "png_crc_repair.h"

#include "decode/colour_profile.h"
#include "decode/source_description.h"

#include <QBuffer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QByteArray g_decoder;

[[noreturn]] void broken(const char *what, const SourceDescription &d)
{
    std::fprintf(stderr, "vantrel-fuzz-describe: %s (format '%s', %d bits, channels '%s', orientation %d)\n", what,
                 qPrintable(d.format), d.bitsPerChannel, qPrintable(d.channels), d.orientation);
    std::abort();
}

bool knownChannels(const QString &channels)
{
    static const QStringList kChannels = {"", "grey", "grey+alpha", "rgb", "rgba", "palette", "cmyk"};
    return kChannels.contains(channels);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_support::silenceQt();
    g_decoder = fuzz_support::decoderForSuffix(fuzz_support::suffixFromEnvironment());
    if (g_decoder.isEmpty()) {
        std::fprintf(stderr, "vantrel-fuzz-describe: reads png, jpg, jpeg, bmp, webp, tif or tiff\n");
        std::exit(1);
    }
    if (g_decoder == "png")
        png_crc_repair::requireWorkingRepair("vantrel-fuzz-describe");
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed)
{
    return png_crc_repair::mutate(data, size, maxSize, seed, g_decoder == "png");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    device.seek(qint64(size / 2));
    const SourceDescription d = describeSource(device, g_decoder);
    if (device.pos() != 0)
        broken("the device left away from its start", d);
    if (d.format.isEmpty()) {
        if (d.bitsPerChannel != 0 || d.floatSamples || !d.channels.isEmpty() || d.hasProfile || d.orientation != 1)
            broken("fields set without a format", d);
        return 0;
    }
    if (d.format != QString::fromLatin1(g_decoder))
        broken("another format than the one read", d);
    if (d.orientation < 1 || d.orientation > 8)
        broken("an orientation outside 1..8", d);
    if (!knownChannels(d.channels) || d.bitsPerChannel < 0 || d.bitsPerChannel > 65535)
        broken("channels or a depth no format has", d);
    if (!d.hasProfile && (!d.profileDescription.isEmpty() || d.profileIsSrgb))
        broken("a profile's fields without a profile", d);
    if (d.profileDescription.size() > kMaxDescriptionCharacters)
        broken("a description over its bound", d);
    return 0;
}
