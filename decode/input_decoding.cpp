#include "decode/input_decoding.h"

#include "decode/image_decoding.h"
#include "decode/input_limits.h"
#include "decode/jpeg_bands.h"
#include "decode/webp_bands.h"
#include "common/image_formats.h"
#include "common/native_file_name.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

OpenedInput problem(DecodeProblem kind, const QString &suffix = QString())
{
    OpenedInput opened;
    opened.problem = kind;
    opened.suffix = suffix;
    return opened;
}

bool statRegularFile(const QByteArray &nativePath, struct stat &info)
{
    return ::stat(nativePath.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// Opened without blocking, so a FIFO swapped in after the check cannot hold
// the run; what was opened must still be a regular file.
std::unique_ptr<QFile> openRegularFile(const QByteArray &nativePath)
{
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

// The decoder of the tool's formats whose own content check takes the data,
// whatever the suffix: the name only decides whether the tool takes the
// file at all. Qt's reader would also pick a GIF, ICO, PBM or XPM decoder,
// among others, when the content says so; the tool uses its own decoders
// alone. Their signatures exclude each other, so at most one takes it.
QByteArray acceptedDecoderFor(QIODevice &device, ImageTool tool)
{
    for (const QByteArray &format : acceptedDecoders(tool)) {
        QImageReader probe(&device, format);
        probe.setAutoDetectImageFormat(false);
        const bool readable = probe.canRead();
        device.seek(0);
        if (readable)
            return format;
    }
    return QByteArray();
}

// The device the decoder reads: the file itself, or for a WebP only as much
// of it as its container states (Qt's WebP reader takes in all it is given).
void boundDecoderDevice(OpenedInput &input)
{
    QFile &file = *input.file;
    if (input.decoder != "webp")
        return;
    const qint64 extent = statedRiffExtent(file.peek(12), file.size());
    if (extent >= file.size())
        return;
    if (uchar *mapped = file.map(0, extent))
        input.heldBytes = std::make_unique<QByteArray>(
            QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), extent));
    else
        input.heldBytes = std::make_unique<QByteArray>(file.read(extent));
    auto buffer = std::make_unique<QBuffer>(input.heldBytes.get());
    buffer->open(QIODevice::ReadOnly);
    input.bounded = std::move(buffer);
}

std::unique_ptr<QImageReader> headerReader(QIODevice &device, const QByteArray &decoder)
{
    auto reader = std::make_unique<QImageReader>(&device, decoder);
    reader->setAutoDetectImageFormat(false);
    configureReader(*reader);
    return reader;
}

// Asks a question of the whole file through a read-only mapping of it; a
// file that cannot be mapped answers no, and is left to the decoder (and
// the deadline).
template <typename Question>
bool askOfMappedFile(QFile &file, Question question)
{
    const qint64 size = file.size();
    const uchar *bytes = file.map(0, size);
    if (!bytes)
        return false;
    const bool answer = question(bytes, size);
    file.unmap(const_cast<uchar *>(bytes));
    return answer;
}

bool exceedsScanLimit(QFile &file, const QByteArray &format)
{
    return format == "jpeg" && askOfMappedFile(file, [](const uchar *bytes, qint64 size) {
               return jpegScanCount(bytes, size) > kMaxJpegScans;
           });
}

bool headerRunsPastEnd(QFile &file, const QByteArray &format)
{
    return format == "png" && askOfMappedFile(file, pngHeaderChunkRunsPastEnd);
}

// Qt's JPEG reader decodes a file whose data is cut short or damaged as a
// whole image, with grey where the data was lost, and tells only through a
// warning (the first of a decode, at that, and none at all for data that
// simply ends). So the file is read through once more by libjpeg with an
// error manager of the tool's own, before Qt's reader decodes it; the
// reader then starts afresh.
bool jpegLosesImageData(OpenedInput &input)
{
    if (input.decoder != "jpeg")
        return false;
    input.device().seek(0);
    const bool whole = jpegDecodesWithoutLoss(input.device());
    rewindInput(input);
    return !whole;
}

bool matchesStatedSize(QSize decoded, QSize stated)
{
    return decoded == stated || decoded == stated.transposed();
}

} // namespace

OpenedInput openInput(const QString &inputPath, ImageTool tool, quint64 pixelBudget)
{
    const QByteArray nativePath = encodeFileName(inputPath);
    struct stat info;
    if (nativePath.isEmpty() || !statRegularFile(nativePath, info))
        return problem(DecodeProblem::NotARegularFile);

    const QString suffix = QFileInfo(inputPath).suffix().toLower();
    if (!acceptedFormat(tool, suffix))
        return problem(DecodeProblem::UnsupportedSuffix, suffix);

    // An empty file holds no image, and is not opened: kernel files such as
    // /proc/kmsg state a size of 0 and block their reader indefinitely.
    if (info.st_size == 0)
        return problem(DecodeProblem::NotAnImage, suffix);

    OpenedInput input = problem(DecodeProblem::None, suffix);
    input.file = openRegularFile(nativePath);
    if (!input.file)
        return problem(DecodeProblem::NotARegularFile);

    input.decoder = acceptedDecoderFor(*input.file, tool);
    if (input.decoder.isEmpty())
        return problem(DecodeProblem::NotAnImage, suffix);

    boundDecoderDevice(input);
    input.reader = headerReader(input.device(), input.decoder);
    if (!input.reader->canRead())
        return problem(DecodeProblem::NotAnImage, suffix);

    // Qt's reader would fail on this header too, but only after allocating
    // what the chunk states.
    if (headerRunsPastEnd(*input.file, input.decoder))
        return problem(DecodeProblem::NoDimensions, suffix);

    const QSize stated = input.reader->size();
    if (!stated.isValid() || stated.width() <= 0 || stated.height() <= 0)
        return problem(DecodeProblem::NoDimensions, suffix);

    input.statedPixels = quint64(stated.width()) * quint64(stated.height());
    if (input.statedPixels > pixelBudget) {
        OpenedInput over = problem(DecodeProblem::OverBudget, suffix);
        over.statedPixels = input.statedPixels;
        return over;
    }

    if (exceedsScanLimit(*input.file, input.decoder))
        return problem(DecodeProblem::DecodeFailed, suffix);

    input.statedSize = stated;
    input.statedFormat = input.reader->imageFormat();
    // Qt's WebP reader states no format before the read; the read gives the
    // one its features name.
    if (input.decoder == "webp" && input.statedFormat == QImage::Format_Invalid)
        input.statedFormat = webpStatedFormat(input.device());
    return input;
}

QImageIOHandler::Transformations statedOrientation(const OpenedInput &input)
{
    return input.reader ? input.reader->transformation() : QImageIOHandler::TransformationNone;
}

DecodedInput decodeWholeImage(OpenedInput &input)
{
    DecodedInput decoded;
    decoded.suffix = input.suffix;
    decoded.statedPixels = input.statedPixels;
    decoded.problem = input.problem;
    if (input.problem != DecodeProblem::None)
        return decoded;
    if (jpegLosesImageData(input) || !decodeImage(*input.reader, decoded.image) ||
        !matchesStatedSize(decoded.image.size(), input.statedSize)) {
        decoded.image = QImage();
        decoded.problem = DecodeProblem::DecodeFailed;
    }
    return decoded;
}

void rewindInput(OpenedInput &input)
{
    if (input.problem != DecodeProblem::None)
        return;
    input.reader.reset();
    input.device().seek(0);
    input.reader = headerReader(input.device(), input.decoder);
}
