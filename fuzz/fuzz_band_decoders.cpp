// libFuzzer harness for the band decoders (JPEG through libjpeg-turbo, PNG
// through libpng): hostile files reach them through the libraries' error
// longjmps, where leaks and use after free hide. VANTREL_FUZZ_SUFFIX picks
// the decoder (png, the default, or jpg / jpeg).
//
// Each input is decoded in bands into a sink that puts the image together,
// within a budget of a few megapixels, and the run aborts when the band
// decoder claims success on an input that Qt's own reader does not decode
// to exactly the same pixels, as the tool decodes it but before orientation.
// Nothing is drawn or written, so it runs thousands of small inputs a second.

#include "fuzz_support.h"
#include "png_crc_repair.h"

#include "analysis/band_decoding.h"
#include "analysis/image_decoding.h"
#include "tests/support/assembling_band_sink.h"

#include <QBuffer>
#include <QImageReader>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

namespace {

constexpr quint64 kFuzzPixelBudget = 4000000;

QByteArray g_decoder = "png";

[[noreturn]] void broken(const char *what, const QImage &image)
{
    std::fprintf(stderr, "vantrel-fuzz-bands: %s (%d x %d, format %d)\n", what, image.width(), image.height(),
                 int(image.format()));
    std::abort();
}

// Refuses images over the budget before any band, as the tool's header
// check would have refused them before decoding.
class BudgetedSink : public AssemblingBandSink
{
public:
    using AssemblingBandSink::AssemblingBandSink;
    bool begin(QSize size, QImage::Format format, const QList<QRgb> &colorTable) override
    {
        if (size.isEmpty() || quint64(size.width()) * quint64(size.height()) > kFuzzPixelBudget)
            return false;
        return AssemblingBandSink::begin(size, format, colorTable);
    }
};

// What Qt's reader decodes from the same bytes, as stored in the file.
bool decodeWithQt(const QByteArray &bytes, QImage &image)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, g_decoder);
    reader.setAutoDetectImageFormat(false);
    configureReader(reader);
    reader.setAutoTransform(false);
    return decodeImage(reader, image);
}

bool sameScanLines(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format() || a.colorTable() != b.colorTable())
        return false;
    const qsizetype used = (qsizetype(a.width()) * a.depth() + 7) / 8;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(used)) != 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_support::silenceQt();
    const QString suffix = fuzz_support::suffixFromEnvironment().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        g_decoder = "jpeg";
    else if (suffix != QLatin1String("png")) {
        std::fprintf(stderr, "vantrel-fuzz-bands: decodes png, jpg or jpeg only\n");
        std::exit(1);
    }
    if (g_decoder == "png" && !png_crc_repair::crcRepairWorks()) {
        std::fprintf(stderr, "vantrel-fuzz-bands: the PNG CRC repair does not restore a valid file\n");
        std::exit(1);
    }
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed)
{
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (g_decoder != "png" || seed % 16 == 0)
        return size;
    return png_crc_repair::repairPngChunkCrcs(data, size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    // Odd band heights, so that bands end inside JPEG's 8- and 16-row blocks.
    BudgetedSink sink(size % 2 ? 7 : 16);
    if (!decodeInBands(g_decoder, device, sink))
        return 0;
    if (!sink.complete())
        broken("a band decode that claims success without every row", sink.image);
    QImage byQt;
    if (!decodeWithQt(bytes, byQt))
        broken("a band decode of an input Qt's reader does not decode", sink.image);
    if (!sameScanLines(sink.image, byQt))
        broken("band pixels that differ from Qt's", sink.image);
    return 0;
}
