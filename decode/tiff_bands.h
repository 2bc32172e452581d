#pragma once

class BandSink;
class QIODevice;

// Decodes the first image of the TIFF read from device into sink, with exactly the pixels, format
// and colour table Qt's TIFF reader gives, before the orientation the file states (which the
// measurer applies). libtiff reads the file as it does for Qt's reader, through the same calls in
// the same order: the header from the device's current position, everything else at the offsets
// the file gives. Only the memory the pixels go to differs: a strip of rows or a row of tiles at a
// time instead of the whole image.
//
// Formats Qt reads sample by sample (Mono, Indexed8, Grayscale8, Grayscale16, RGBX64, RGBA64) come
// through TIFFReadScanline or TIFFReadTile with Qt's copying and its 48-to-64-bit fix-up; the rest
// (RGB32, ARGB32, ARGB32_Premultiplied) through libtiff's RGBA reader, a strip or row of tiles at a
// time with its buffer kept from one to the next as in Qt's single call (what a strip's read leaves
// of it, the end of a subsampled YCbCr block row among it, shows in the pixels), and Qt's byte
// swap.
//
// True only when every row was delivered where Qt's read would succeed with the same pixels. False
// where Qt's read fails, whenever the sink declines, and before the sink is begun for what is not
// taken in bands (judgeTiffLayout in tiff_layout.h, and the RGBA reader's own limits): a premultiplied 16-bit or floating-point format (which the measurer does not
// read in bands), a strip, tile or row of tiles too large for a band's memory, and old-style JPEG
// in tiles. Also false, midway, where Qt's pixels could not be matched or its checks are looser
// than a read by the strip: a first tile that decodes short of its end (Qt's pixels there come from
// fresh memory), and uncompressed tiles or separate planes, which libtiff's RGBA reader, called for
// each strip or row of tiles, checks as strictly as the first strip or tile of Qt's single call.
bool decodeTiffBands(QIODevice &device, BandSink &sink);
