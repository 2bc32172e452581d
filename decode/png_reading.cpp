#include "decode/png_reading.h"

#include <cstring>

extern "C" {

// (Qt's callback does not advance past a short read; on a file or a buffer a
// short read only happens at the end, and the next read then fails either
// way.)
static void readFromDevice(png_structp png, png_bytep data, size_t length)
{
    auto *source = static_cast<PngDeviceSource *>(png_get_io_ptr(png));
    QIODevice *device = source->device;
    if (source->readingEnd && !device->isSequential() && device->size() > 0
        && device->size() - device->pos() < 4 && length == 4) {
        static const png_byte kIendCrc[4] = {0xae, 0x42, 0x60, 0x82};
        std::memcpy(data, kIendCrc, 4);
        device->seek(device->size());
        return;
    }
    while (length > 0) {
        const qint64 read = device->read(reinterpret_cast<char *>(data), qint64(length));
        if (read <= 0)
            png_error(png, "Read Error");
        data += read;
        length -= size_t(read);
    }
}

// libpng's own handler would print the message before jumping.
static void stopDecoding(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

static void ignoreWarning(png_structp, png_const_charp) {}

} // extern "C"

PngReadStructs::PngReadStructs()
{
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, stopDecoding, ignoreWarning);
    if (!png)
        return;
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_MAXIMUM_INFLATE_WINDOW)
    // Files whose zlib stream claims a smaller window than it uses.
    png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#endif
    info = png_create_info_struct(png);
    endInfo = png_create_info_struct(png);
}

PngReadStructs::~PngReadStructs()
{
    png_destroy_read_struct(&png, &info, &endInfo);
}

void PngReadStructs::readFrom(PngDeviceSource &source)
{
    png_set_read_fn(png, &source, readFromDevice);
}
