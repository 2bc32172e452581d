#pragma once

#include <QIODevice>

#include <csetjmp>
#include <cstdio> // jpeglib.h uses FILE without including it
#include <memory>

#include <jpeglib.h>

// What every libjpeg reader here shares: a source that reads a QIODevice in
// the pieces Qt's reader hands over, and an error manager that prints
// nothing and jumps back to the reader's setjmp, for an error and for a
// warning that image data was lost alike.
//
// Whatever lives across that jump must be trivially destructible or owned
// above the function that set the jump point: the jump crosses no frame
// that holds something with a destructor.

// Qt's reader reads 4096 bytes at a time from a device, and hands libjpeg all
// of a QBuffer's data at once. Where the pieces end decides whether libjpeg's
// Huffman decoder takes its fast path, and on some corrupt data its two paths
// decode differently, so the pieces are the same here.
constexpr qint64 kJpegPieceBytes = 4096;

class QBuffer;

struct JpegDeviceSource
{
    jpeg_source_mgr manager; // first: libjpeg's pointer to it is one to the whole
    QIODevice *device;
    const QBuffer *memory;
    JOCTET piece[kJpegPieceBytes];
};

struct JpegErrorExit
{
    jpeg_error_mgr manager; // first, likewise
    std::jmp_buf jump;
};

struct JpegDecoder
{
    jpeg_decompress_struct info;
    JpegErrorExit error;
    JpegDeviceSource source;
};

// A decoder whose errors jump to decoder->error.jump; the caller sets that
// jump point before any libjpeg call and destroys the decompress structure
// once started.
std::unique_ptr<JpegDecoder> newJpegDecoder();

// Creates the decompress structure and points it at device, from its current
// position. To be called after the setjmp that libjpeg's errors jump back to.
void startJpegDecompress(JpegDecoder &decoder, QIODevice &device);
