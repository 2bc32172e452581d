#pragma once

#include <QIODevice>

#include <png.h>

// What every libpng reader here shares: structures whose handlers print
// nothing and jump back on an error, and reads through a QIODevice.
//
// libpng reports an error by a longjmp back to the last setjmp on its
// png_jmpbuf. Every libpng call that can fail therefore runs inside a small
// "guarded" function that sets the jump point itself and holds nothing with
// a destructor: the jump cannot skip one. The structures and whatever else
// has a destructor live in the caller, above every jump point.

// What the read callback reads; trivially destructible, as libpng holds it.
struct PngDeviceSource
{
    QIODevice *device;
    bool readingEnd; // png_read_end is running
};

// The read structures, created with handlers that print nothing and with the
// option Qt's reader sets, and destroyed on every way out.
class PngReadStructs
{
public:
    PngReadStructs();
    ~PngReadStructs();
    PngReadStructs(const PngReadStructs &) = delete;
    PngReadStructs &operator=(const PngReadStructs &) = delete;

    bool isValid() const { return png && info && endInfo; }

    // Reads the file from source's device, as Qt's reader reads it: the end
    // of the data is an error, except that the last 4 bytes of a file whose
    // IEND CRC is cut off are read as that CRC while png_read_end runs.
    void readFrom(PngDeviceSource &source);

    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
};
