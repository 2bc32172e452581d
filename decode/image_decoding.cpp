#include "decode/image_decoding.h"
#include "decode/row_bytes.h"

#include <sys/mman.h>

namespace {

// Below this the ordinary allocator is as quick.
constexpr qsizetype kHugePageThreshold = qsizetype(16) << 20;

struct MappedBlock
{
    void *address;
    size_t length;
};

void unmapBlock(void *info)
{
    auto *block = static_cast<MappedBlock *>(info);
    ::munmap(block->address, block->length);
    delete block;
}

// An image of the size and format the reader will produce, whose pixels live
// in an anonymous mapping advised for transparent huge pages. The reader
// decodes into an image of the right size and format in place.
QImage hugePageImage(QSize size, QImage::Format format)
{
    const qsizetype bytesPerLine = paddedBytesPerLine(size.width(), format);
    if (bytesPerLine <= 0 || size.isEmpty())
        return QImage();
    const qsizetype length = bytesPerLine * size.height();
    if (length < kHugePageThreshold)
        return QImage();
    void *address = ::mmap(nullptr, size_t(length), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED)
        return QImage();
    ::madvise(address, size_t(length), MADV_HUGEPAGE);
    auto *block = new MappedBlock{address, size_t(length)};
    QImage image(static_cast<uchar *>(address), size.width(), size.height(), bytesPerLine, format, unmapBlock, block);
    if (image.isNull())
        unmapBlock(block);
    return image;
}

// Some decoders report success for a file cut short and leave the rows they
// never reached as they found them (Qt's BMP reader does), so the image they
// decode into starts zeroed: those rows then read as 0, the same on every run,
// instead of whatever the allocator handed out.
QImage zeroedImage(QSize size, QImage::Format format)
{
    if (size.isEmpty() || format == QImage::Format_Invalid)
        return QImage();
    QImage mapped = hugePageImage(size, format); // fresh mappings are zero
    if (!mapped.isNull())
        return mapped;
    QImage image(size, format);
    if (!image.isNull())
        image.fill(0);
    return image;
}

} // namespace

void configureReader(QImageReader &reader)
{
    QImageReader::setAllocationLimit(kDecodeAllocationLimitMiB);
    reader.setAutoTransform(true);
}

bool decodeImage(QImageReader &reader, QImage &image)
{
    image = zeroedImage(reader.size(), reader.imageFormat());
    return reader.read(&image) && !image.isNull();
}
