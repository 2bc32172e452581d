#pragma once

class BandSink;
class QIODevice;

// Decodes the JPEG read from device (from its current position) into sink, with exactly the pixels
// and format Qt's JPEG reader gives at default settings, before any EXIF transformation: Grayscale8
// for one component, RGB32 (alpha 0xFF) for three, and for four (CMYK or YCCK) RGB32 holding
// qRgb(k * c / 255, k * m / 255, k * y / 255).
//
// True only when every row was delivered and the decode ended where Qt's read succeeds; a file Qt's
// reader fails on (any error libjpeg stops at, in the header, the coded data or the markers up to
// the end of image) gives false, and so does a sink declining. So does a file whose image data is
// partly lost (cut short, or coded data libjpeg has to skip, guess or fill), which libjpeg and Qt's
// reader only warn about and decode with grey in its place; harmless warnings are dropped. For the
// same bytes in every case, the device should be at the start of the file as Qt's reader would be:
// the data goes to libjpeg in the same pieces as Qt's reader hands it over.
bool decodeJpegBands(QIODevice &device, BandSink &sink);

// True when libjpeg reads the JPEG from device (from its current position) to its end of image
// marker with no error and no image data lost, as decodeJpegBands judges it; Qt's reader decodes a
// file whose data is partly lost as a whole image. Reads at an eighth of the size, a fraction of the
// cost of a decode.
bool jpegDecodesWithoutLoss(QIODevice &device);
