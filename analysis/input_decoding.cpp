#include "analysis/input_decoding.h"

#include "analysis/image_decoding.h"
#include "analysis/input_limits.h"
#include "analysis/native_file_name.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

const QSet<QString> &acceptedSuffixes()
{
    static const QSet<QString> suffixes = {
        QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("bmp"),
        QStringLiteral("webp"), QStringLiteral("tif"), QStringLiteral("tiff")};
    return suffixes;
}

// Qt's reader would also pick a GIF, ICO, PBM or XPM decoder, among others,
// when the content says so whatever the name; the tool decodes these five.
const QByteArray kAcceptedDecoders[] = {"png", "jpeg", "bmp", "webp", "tiff"};

DecodedInput problem(DecodeProblem kind, const QString &suffix = QString())
{
    DecodedInput decoded;
    decoded.problem = kind;
    decoded.suffix = suffix;
    return decoded;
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

// The accepted decoder whose own content check takes the data. Their
// signatures exclude each other, so at most one does.
QByteArray acceptedDecoderFor(QIODevice &device)
{
    for (const QByteArray &format : kAcceptedDecoders) {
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
std::unique_ptr<QIODevice> decoderDevice(QFile &file, const QByteArray &format, QByteArray &heldBytes)
{
    if (format != "webp")
        return nullptr;
    const qint64 extent = statedRiffExtent(file.peek(12), file.size());
    if (extent >= file.size())
        return nullptr;
    if (uchar *mapped = file.map(0, extent))
        heldBytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), extent);
    else
        heldBytes = file.read(extent);
    auto buffer = std::make_unique<QBuffer>(&heldBytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

bool exceedsScanLimit(QFile &file, const QByteArray &format)
{
    if (format != "jpeg")
        return false;
    const qint64 size = file.size();
    const uchar *bytes = file.map(0, size);
    if (!bytes)
        return false; // the deadline still bounds the decode
    const bool exceeds = jpegScanCount(bytes, size) > kMaxJpegScans;
    file.unmap(const_cast<uchar *>(bytes));
    return exceeds;
}

bool matchesStatedSize(QSize decoded, QSize stated)
{
    return decoded == stated || decoded == stated.transposed();
}

} // namespace

DecodedInput decodeInput(const QString &inputPath, quint64 pixelBudget)
{
    const QByteArray nativePath = encodeFileName(inputPath);
    struct stat info;
    if (nativePath.isEmpty() || !statRegularFile(nativePath, info))
        return problem(DecodeProblem::NotARegularFile);

    const QString suffix = QFileInfo(inputPath).suffix().toLower();
    if (!acceptedSuffixes().contains(suffix))
        return problem(DecodeProblem::UnsupportedSuffix, suffix);

    // An empty file holds no image, and is not opened: kernel files such as
    // /proc/kmsg state a size of 0 and block their reader indefinitely.
    if (info.st_size == 0)
        return problem(DecodeProblem::NotAnImage, suffix);

    const std::unique_ptr<QFile> file = openRegularFile(nativePath);
    if (!file)
        return problem(DecodeProblem::NotARegularFile);

    const QByteArray format = acceptedDecoderFor(*file);
    if (format.isEmpty())
        return problem(DecodeProblem::NotAnImage, suffix);

    QByteArray heldBytes;
    const std::unique_ptr<QIODevice> bounded = decoderDevice(*file, format, heldBytes);
    QImageReader reader(bounded ? bounded.get() : static_cast<QIODevice *>(file.get()), format);
    reader.setAutoDetectImageFormat(false);
    configureReader(reader);
    if (!reader.canRead())
        return problem(DecodeProblem::NotAnImage, suffix);

    const QSize stated = reader.size();
    if (!stated.isValid() || stated.width() <= 0 || stated.height() <= 0)
        return problem(DecodeProblem::NoDimensions, suffix);

    const quint64 statedPixels = quint64(stated.width()) * quint64(stated.height());
    if (statedPixels > pixelBudget) {
        DecodedInput over = problem(DecodeProblem::OverBudget, suffix);
        over.statedPixels = statedPixels;
        return over;
    }

    if (exceedsScanLimit(*file, format))
        return problem(DecodeProblem::DecodeFailed, suffix);

    DecodedInput decoded = problem(DecodeProblem::None, suffix);
    decoded.statedPixels = statedPixels;
    if (!decodeImage(reader, decoded.image) || !matchesStatedSize(decoded.image.size(), stated)) {
        decoded.image = QImage();
        decoded.problem = DecodeProblem::DecodeFailed;
    }
    return decoded;
}
