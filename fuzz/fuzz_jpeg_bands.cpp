// libFuzzer harness: the JPEG band decoder against Qt's reader. Each input is
// decoded by both from memory, the band decoder in bands of a height the
// input's size picks, and the run aborts when they disagree: the band decoder
// succeeding where Qt's reader fails, failing where it succeeds, or giving
// other pixels. Images over a few megapixels, and files with more scans than
// the tool takes, are left alone, as the tool leaves them.

#include "fuzz_support.h"

#include "analysis/image_decoding.h"
#include "analysis/input_limits.h"
#include "analysis/jpeg_bands.h"
#include "tests/support/assembling_band_sink.h"

#include <QBuffer>
#include <QImageReader>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr quint64 kFuzzPixelBudget = 4000000;

[[noreturn]] void disagree(const char *what)
{
    std::fprintf(stderr, "vantrel-fuzz-jpeg-bands: %s\n", what);
    std::abort();
}

bool samePixels(const QImage &a, const QImage &b)
{
    if (a.format() != b.format() || a.size() != b.size())
        return false;
    const size_t usedBytes = size_t(a.width()) * size_t(a.depth()) / 8;
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), usedBytes) != 0)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    fuzz_support::startOffscreenApplication((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    if (jpegScanCount(data, qint64(size)) > kMaxJpegScans)
        return 0;

    QBuffer qtDevice(&bytes);
    qtDevice.open(QIODevice::ReadOnly);
    QImageReader reader(&qtDevice, "jpeg");
    reader.setAutoDetectImageFormat(false);
    configureReader(reader);
    reader.setAutoTransform(false);
    const QSize stated = reader.size();
    if (stated.isValid() && quint64(stated.width()) * quint64(stated.height()) > kFuzzPixelBudget)
        return 0;
    QImage qtImage;
    const bool qtDecoded = decodeImage(reader, qtImage);

    QBuffer bandDevice(&bytes);
    bandDevice.open(QIODevice::ReadOnly);
    AssemblingBandSink sink(int(size % 19) + 1);
    const bool bandsDecoded = decodeJpegBands(bandDevice, sink);

    if (bandsDecoded && !qtDecoded)
        disagree("the band decoder succeeded where Qt's reader fails");
    if (qtDecoded && !bandsDecoded)
        disagree("the band decoder failed where Qt's reader succeeds");
    if (bandsDecoded && (!sink.complete() || !samePixels(qtImage, sink.image)))
        disagree("the band decoder gave other pixels than Qt's reader");
    return 0;
}
