#!/usr/bin/env python3
"""Writes a corpus of malformed and hostile image files for Vantrel.

    make_corpus.py --seed-tool PATH --out DIR [--large]

Valid seed files of every accepted format come from the seed tool
(vantrel-write-seed-images, built with the tests); every other file is
derived from them or built byte by byte here: truncations, bit and byte
flips, overwritten ranges, wrong magic numbers, files under the wrong
suffix, headers that state zero, huge, negative or overflowing sizes,
broken chunk and tag structures, and decompression bombs. --large adds
10000 x 10000 seeds written by Qt's own encoders (JPEG, WebP, TIFF), which
take a few seconds to write.

DIR/files/ receives the corpus, DIR/seeds/ the seeds, and DIR/manifest.tsv
one line per file: name, category, expectation, description. The
expectations that run_corpus.py checks beyond the common rules:

    any             a measurement or a problem report
    measure         a measurement (a valid image, whatever its suffix)
    problem         a "Status"/"Reason" pair
    over-budget:N   a problem; when it is the pixel budget, the stated N

Everything is deterministic: the same seeds give the same corpus.
Only the standard library is used.
"""

import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import zlib

PIXEL_BUDGET = 100_000_000
SUFFIX_FAMILIES = {"png": "png", "jpg": "jpg", "jpeg": "jpg", "bmp": "bmp", "webp": "webp",
                   "tif": "tif", "tiff": "tif"}


class Corpus:
    def __init__(self, directory):
        self.directory = directory
        self.rows = []
        self.names = set()

    def add(self, stem, suffix, data, category, expect, description):
        name = "%04d-%s.%s" % (len(self.rows), stem, suffix)
        assert name not in self.names
        self.names.add(name)
        with open(os.path.join(self.directory, name), "wb") as f:
            f.write(data)
        self.rows.append((name, category, expect, description))

    def write_manifest(self, path):
        with open(path, "w", encoding="utf-8") as f:
            f.write("file\tcategory\texpect\tdescription\n")
            for row in self.rows:
                f.write("\t".join(row) + "\n")


def stated(width, height):
    """The expectation for a header that states width x height pixels."""
    if width <= 0 or height <= 0:
        return "problem"
    if width * height > PIXEL_BUDGET:
        return "over-budget:%d" % (width * height)
    return "any"


def rng_for(*parts):
    # str hashes are salted per process; crc32 keeps runs identical.
    return random.Random(zlib.crc32("/".join(str(p) for p in parts).encode()))


# ---------------------------------------------------------------- mutations

def truncation_expectation(family, offset):
    """A JPEG cut anywhere before its end-of-image marker has lost image
    data, which the tool refuses; other formats may still hold a whole image."""
    return "problem" if offset < 8 or family == "jpg" else "any"


def truncation_offsets(size):
    offsets = set(range(0, min(size, 13)))
    offsets.update(size * k // 21 for k in range(1, 21))
    offsets.update((size - 1, size - 2, size - 3))
    return sorted(o for o in offsets if 0 <= o < size)


def bit_flips(data, rng, count):
    for _ in range(count):
        # Headers hold the sizes and offsets: half the flips land there.
        limit = min(len(data), 64) if rng.random() < 0.5 else len(data)
        position = rng.randrange(limit)
        bit = rng.randrange(8)
        flipped = bytearray(data)
        flipped[position] ^= 1 << bit
        yield "flip-%d.%d" % (position, bit), bytes(flipped)


def byte_overwrites(data, rng, count):
    for _ in range(count):
        position = rng.randrange(len(data))
        length = rng.randint(1, 16)
        changed = bytearray(data)
        for i in range(position, min(len(data), position + length)):
            changed[i] = rng.choice((0x00, 0xFF, 0x7F, 0x80, rng.randrange(256)))
        yield "bytes-%d+%d" % (position, length), bytes(changed)


def range_fills(data, rng):
    size = len(data)
    for k in (4, 2, 1):
        start = size * k // 5 if k != 1 else size // 10
        yield "zero-tail-%d" % start, data[:start] + bytes(size - start)
    for k in (1, 3):
        start = size * k // 4
        end = min(size, start + max(8, size // 8))
        yield "ff-%d-%d" % (start, end), data[:start] + b"\xff" * (end - start) + data[end:]
    cut = rng.randrange(8, max(9, size - 8)) if size > 16 else size // 2
    length = max(1, size // 10)
    yield "cut-%d+%d" % (cut, length), data[:cut] + data[cut + length:]
    yield "repeat-%d+%d" % (cut, length), data[:cut + length] + data[cut:]
    yield "doubled", data + data
    yield "trailing-garbage", data + bytes(rng.randrange(256) for _ in range(4096))


def wrong_magic(family, data):
    """The seed's body behind another format's or a broken signature."""
    magics = {
        "png": [(b"\x89PNG\r\n\x1a\x0a", b"\x89PNG\r\n\x1a\x00"), (b"\x89PNG", b"\xff\xd8\xff\xe0")],
        "jpg": [(b"\xff\xd8", b"\x00\x00"), (b"\xff\xd8", b"BM")],
        "bmp": [(b"BM", b"MB"), (b"BM", b"\x89P")],
        "webp": [(b"RIFF", b"RIFX"), (b"WEBP", b"WAVE")],
        "tif": [(b"II*\x00", b"II+\x00"), (b"II*\x00", b"MM\x00*"), (b"II*\x00", b"II\x00\x00")],
    }
    for old, new in magics[family]:
        index = data.find(old)
        if index >= 0:
            yield "magic-%s" % new.hex(), data[:index] + new + data[index + len(old):]


# ---------------------------------------------------------------------- PNG

def png_chunk(kind, payload, crc_ok=True):
    crc = zlib.crc32(kind + payload) & 0xFFFFFFFF
    if not crc_ok:
        crc ^= 0x5A5A5A5A
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", crc)


def png_file(width, height, depth=8, colour=2, interlace=0, idat=None, before=(), after=(),
             ihdr_crc_ok=True, rows=None):
    """A PNG; idat defaults to a zlib stream of all-zero rows (or rows)."""
    header = struct.pack(">IIBBBBB", width & 0xFFFFFFFF, height & 0xFFFFFFFF, depth, colour, 0, 0, interlace)
    if idat is None:
        raw = rows if rows is not None else b"\x00"
        idat = zlib.compress(raw, 9)
    body = b"".join(png_chunk(k, p) for k, p in before)
    body += png_chunk(b"IDAT", idat) if idat != b"" else b""
    body += b"".join(png_chunk(k, p) for k, p in after)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header, ihdr_crc_ok) + body
            + png_chunk(b"IEND", b""))


def zeros_stream(raw_size, level=9):
    """A zlib stream of raw_size zero bytes, made without holding them all."""
    compressor = zlib.compressobj(level)
    block = bytes(1 << 20)
    parts = []
    left = raw_size
    while left > 0:
        step = min(left, len(block))
        parts.append(compressor.compress(block[:step]))
        left -= step
    parts.append(compressor.flush())
    return b"".join(parts)


def exif_block(orientation, big_endian=False, ifd_offset=8, count=1):
    e = ">" if big_endian else "<"
    order = b"MM" if big_endian else b"II"
    entry = struct.pack(e + "HHIHH", 0x0112, 3, count, orientation, 0)
    return order + struct.pack(e + "HI", 42, ifd_offset) + struct.pack(e + "H", 1) + entry + struct.pack(e + "I", 0)


def crafted_png(corpus):
    sizes = [(0, 0), (0, 1), (1, 0), (1, 100_000_000), (100_000_000, 1), (65535, 65535),
             (2**31, 1), (1, 2**31), (2**32 - 1, 2**32 - 1), (2**31 - 1, 2**31 - 1), (46341, 46341),
             (65536, 32768), (10000, 10001), (10001, 10000), (10000, 10000), (1_000_000, 1)]
    for w, h in sizes:
        expect = stated(w if w < 2**31 else -1, h if h < 2**31 else -1)
        if expect == "any":
            expect = "problem"  # a single scan-line byte cannot fill the stated rows
        corpus.add("png-states-%dx%d" % (w, h), "png", png_file(w, h), "header-size", expect,
                   "PNG header states %d x %d, holds one byte of pixel data" % (w, h))

    rgb_rows = b"".join(b"\x00" + bytes(range(8 * 3)) for _ in range(8))
    field_cases = [
        ("depth-3", png_file(8, 8, depth=3, rows=rgb_rows), "problem"),
        ("colour-7", png_file(8, 8, colour=7, rows=rgb_rows), "problem"),
        ("palette-without-plte", png_file(8, 8, colour=3, rows=bytes(8 * 9)), "any"),
        ("palette-16-bit", png_file(8, 8, depth=16, colour=3, rows=bytes(8 * 17)), "problem"),
        ("plte-300-entries", png_file(8, 8, colour=3, rows=bytes(8 * 9), before=[(b"PLTE", bytes(900))]), "any"),
        ("plte-index-beyond", png_file(8, 8, colour=3, rows=(b"\x00" + b"\xff" * 8) * 8,
                                       before=[(b"PLTE", bytes(6))]), "any"),
        ("trns-too-long", png_file(8, 8, colour=3, rows=bytes(8 * 9),
                                   before=[(b"PLTE", bytes(6)), (b"tRNS", bytes(300))]), "any"),
        ("ihdr-bad-crc", png_file(8, 8, rows=rgb_rows, ihdr_crc_ok=False), "any"),
        ("interlace-2", png_file(8, 8, interlace=2, rows=rgb_rows), "problem"),
        ("adam7-short-data", png_file(64, 64, interlace=1, rows=bytes(100)), "any"),
        ("filter-byte-9", png_file(8, 8, rows=(b"\x09" + bytes(24)) * 8), "any"),
        ("zlib-bad-header", png_file(8, 8, idat=b"\x00\x00" + zlib.compress(rgb_rows)[2:]), "any"),
        ("zlib-bad-checksum", png_file(8, 8, idat=zlib.compress(rgb_rows)[:-4] + b"\x00\x00\x00\x00"), "any"),
        ("no-idat", png_file(8, 8, idat=b""), "any"),
        ("gamma-zero", png_file(8, 8, rows=rgb_rows, before=[(b"gAMA", bytes(4))]), "any"),
        ("sbit-oversized", png_file(8, 8, rows=rgb_rows, before=[(b"sBIT", b"\x40\x40\x40")]), "any"),
        ("exif-orientation-9", png_file(8, 8, rows=rgb_rows, before=[(b"eXIf", exif_block(9))]), "any"),
        ("exif-count-huge", png_file(8, 8, rows=rgb_rows, before=[(b"eXIf", exif_block(6, count=2**31))]), "any"),
        ("exif-ifd-beyond", png_file(8, 8, rows=rgb_rows, before=[(b"eXIf", exif_block(6, ifd_offset=2**30))]),
         "any"),
        ("text-unterminated", png_file(8, 8, rows=rgb_rows, before=[(b"tEXt", b"k" * 100)]), "any"),
        ("unknown-critical-chunk", png_file(8, 8, rows=rgb_rows, before=[(b"ABCD", b"xyz")]), "any"),
    ]
    for stem, data, expect in field_cases:
        corpus.add("png-" + stem, "png", data, "header-field", expect, "PNG with " + stem.replace("-", " "))

    ihdr = png_chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0))
    idat = png_chunk(b"IDAT", zlib.compress(rgb_rows))
    iend = png_chunk(b"IEND", b"")
    sig = b"\x89PNG\r\n\x1a\n"
    structure = [
        ("idat-before-ihdr", sig + idat + ihdr + iend),
        ("two-ihdr", sig + ihdr + ihdr + idat + iend),
        ("no-iend", sig + ihdr + idat),
        ("length-7fffffff", sig + ihdr + struct.pack(">I", 0x7FFFFFFF) + b"IDAT" + bytes(64)),
        ("length-ffffffff", sig + ihdr + struct.pack(">I", 0xFFFFFFFF) + b"IDAT" + bytes(64)),
        ("signature-only", sig),
        ("split-idat-1-byte", sig + ihdr + b"".join(png_chunk(b"IDAT", bytes([b]))
                                                     for b in zlib.compress(rgb_rows)) + iend),
        ("ten-thousand-empty-idat", sig + ihdr + idat + png_chunk(b"IDAT", b"") * 10000 + iend),
    ]
    for stem, data in structure:
        corpus.add("png-" + stem, "png", data, "structure", "any", "PNG chunk structure: " + stem.replace("-", " "))

    # Ancillary chunks whose compressed text or profile inflates to 100 MB.
    bomb = zeros_stream(100 << 20)
    corpus.add("png-iccp-bomb", "png", png_file(8, 8, rows=rgb_rows, before=[(b"iCCP", b"p\x00\x00" + bomb)]),
               "bomb", "any", "PNG whose iCCP profile inflates to 100 MiB")
    corpus.add("png-ztxt-bomb", "png", png_file(8, 8, rows=rgb_rows, before=[(b"zTXt", b"k\x00\x00" + bomb)]),
               "bomb", "any", "PNG whose zTXt text inflates to 100 MiB")
    corpus.add("png-itxt-bomb", "png", png_file(8, 8, rows=rgb_rows,
                                                before=[(b"iTXt", b"k\x00\x01\x00\x00\x00" + bomb)]),
               "bomb", "any", "PNG whose iTXt text inflates to 100 MiB")
    # States 8 x 8 but its image data inflates to 100 MiB.
    corpus.add("png-overfull-idat", "png", png_file(8, 8, idat=bomb), "bomb", "any",
               "PNG stating 8 x 8 whose data inflates to 100 MiB")
    # A 1-bit grey image at the budget: 12 KiB that decodes to 100 million pixels.
    corpus.add("png-budget-bomb", "png",
               png_file(10000, 10000, depth=1, colour=0, idat=zeros_stream(10000 * 1251)),
               "bomb-decode", "measure", "PNG, 1-bit grey, 10000 x 10000 zeros")


def crafted_png_deep(corpus):
    # The widest decoded format at the budget: 16-bit RGBA decodes to 800 MB.
    corpus.add("png-deep-budget-bomb", "png",
               png_file(10000, 10000, depth=16, colour=6, idat=zeros_stream(10000 * 80001, level=1)),
               "bomb-decode", "measure", "PNG, 16-bit RGBA, 10000 x 10000 zeros")


# ---------------------------------------------------------------------- BMP

def bmp_file(width, height, bpp=24, compression=0, data=None, header_size=40, planes=1,
             clr_used=0, off_bits=None, masks=None, file_size=None, palette=None):
    if header_size == 12:
        info = struct.pack("<IHHHH", 12, width & 0xFFFF, height & 0xFFFF, planes, bpp)
    else:
        info = struct.pack("<IiiHHIIiiII", header_size & 0xFFFFFFFF, _s32(width), _s32(height), planes, bpp,
                           compression, 0, 2835, 2835, clr_used & 0xFFFFFFFF, 0)
        if 40 < header_size <= 124:
            # Only the known header sizes are filled in; a larger stated size
            # is a lie the reader has to catch.
            extra = masks if masks is not None else struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000)
            info += (extra + bytes(max(0, header_size - 40 - len(extra))))[:header_size - 40]
    if masks is not None and header_size == 40:
        info += masks
    if palette is None:
        palette = bytes(4 * (1 << bpp)) if bpp in (1, 4, 8) and header_size != 12 else b""
    if data is None:
        data = bytes(64)
    offset = 14 + len(info) + len(palette) if off_bits is None else off_bits
    total = 14 + len(info) + len(palette) + len(data)
    header = b"BM" + struct.pack("<IHHI", (file_size if file_size is not None else total) & 0xFFFFFFFF,
                                 0, 0, offset & 0xFFFFFFFF)
    return header + info + palette + data


def _s32(value):
    value &= 0xFFFFFFFF
    return value - 2**32 if value >= 2**31 else value


def crafted_bmp(corpus):
    sizes = [(0, 0), (0, 1), (1, 0), (1, 100_000_000), (1, -100_000_000), (65535, 65535), (-1, 1),
             (1, -2**31), (2**31 - 1, 1), (-2**31, -2**31), (46341, 46341), (10000, 10001), (10000, 10000),
             (10000, -10000)]
    for w, h in sizes:
        # A negative height means rows stored top-down, not a negative size.
        expect = stated(w, abs(h) if h != -2**31 else -1)
        corpus.add("bmp-states-%dx%d" % (w, h), "bmp", bmp_file(w, h), "header-size", expect,
                   "BMP header states %d x %d, holds 64 bytes of pixel data" % (w, h))
    corpus.add("bmp-core-65535x65535", "bmp", bmp_file(65535, 65535, header_size=12), "header-size",
               stated(65535, 65535), "OS/2 core BMP header states 65535 x 65535")

    pixels8 = bytes(range(64))
    zero_masks = struct.pack("<III", 0, 0, 0)
    cases = [
        ("bpp-0", bmp_file(8, 8, bpp=0)),
        ("bpp-3", bmp_file(8, 8, bpp=3)),
        ("bpp-7", bmp_file(8, 8, bpp=7)),
        ("bpp-33", bmp_file(8, 8, bpp=33)),
        ("bpp-64", bmp_file(8, 8, bpp=64)),
        ("bpp-65535", bmp_file(8, 8, bpp=65535)),
        ("planes-0", bmp_file(8, 8, planes=0)),
        ("rle8-random", bmp_file(8, 8, bpp=8, compression=1, data=bytes(rng_for("rle8").randrange(256)
                                                                      for _ in range(200)))),
        ("rle8-run-past-row", bmp_file(8, 8, bpp=8, compression=1, data=b"\xff\x01" * 4 + b"\x00\x01")),
        ("rle8-delta-past-image", bmp_file(8, 8, bpp=8, compression=1, data=b"\x00\x02\xff\xff" * 3 + b"\x00\x01")),
        ("rle8-absolute-past-row", bmp_file(8, 8, bpp=8, compression=1, data=b"\x00\xff" + bytes(255) + b"\x00\x01")),
        ("rle4-random", bmp_file(8, 8, bpp=4, compression=2, data=bytes(rng_for("rle4").randrange(256)
                                                                      for _ in range(200)))),
        ("rle8-with-24-bit", bmp_file(8, 8, bpp=24, compression=1)),
        ("bitfields-zero-masks", bmp_file(8, 8, bpp=32, compression=3, masks=zero_masks, data=bytes(256))),
        ("bitfields-overlapping", bmp_file(8, 8, bpp=16, compression=3,
                                           masks=struct.pack("<III", 0xFFFF, 0xFFFF, 0xFFFF), data=bytes(128))),
        ("bitfields-full-word", bmp_file(8, 8, bpp=32, compression=3,
                                         masks=struct.pack("<III", 0xFFFFFFFF, 1, 0x80000000), data=bytes(256))),
        ("compression-jpeg", bmp_file(8, 8, compression=4)),
        ("compression-png", bmp_file(8, 8, compression=5)),
        ("compression-99", bmp_file(8, 8, compression=99)),
        ("offset-beyond-file", bmp_file(8, 8, off_bits=1 << 20)),
        ("offset-zero", bmp_file(8, 8, off_bits=0)),
        ("offset-max", bmp_file(8, 8, off_bits=0xFFFFFFFF)),
        ("colours-used-max", bmp_file(8, 8, bpp=8, clr_used=0xFFFFFFFF, data=pixels8)),
        ("colours-used-300", bmp_file(8, 8, bpp=8, clr_used=300, data=pixels8)),
        ("header-size-0", bmp_file(8, 8, header_size=0)),
        ("header-size-1000", bmp_file(8, 8, header_size=1000)),
        ("header-size-max", bmp_file(8, 8, header_size=0xFFFFFFFF)),
        ("header-v4", bmp_file(8, 8, bpp=32, compression=3, header_size=108, data=bytes(256))),
        ("header-v5-zero-masks", bmp_file(8, 8, bpp=32, compression=3, header_size=124,
                                          masks=bytes(16), data=bytes(256))),
        ("header-os2-v2", bmp_file(8, 8, header_size=64)),
        ("file-size-zero", bmp_file(8, 8, file_size=0)),
        ("file-size-max", bmp_file(8, 8, file_size=0xFFFFFFFF)),
        ("header-only", bmp_file(8, 8)[:54]),
    ]
    for stem, data in cases:
        corpus.add("bmp-" + stem, "bmp", data, "header-field", "any", "BMP with " + stem.replace("-", " "))

    # RLE8 at the budget: 100 bytes that decode to 100 million pixels, and a
    # full run-length body of 820 KB that does the same row by row.
    corpus.add("bmp-rle8-end-bomb", "bmp",
               bmp_file(10000, 10000, bpp=8, compression=1, data=b"\x00\x01"), "bomb-decode", "any",
               "BMP RLE8 10000 x 10000 that ends its bitmap at once")
    row = (b"\xff\x07" * 39 + b"\x55\x07" + b"\x00\x00")
    corpus.add("bmp-rle8-runs-bomb", "bmp",
               bmp_file(10000, 10000, bpp=8, compression=1, data=row * 10000 + b"\x00\x01"),
               "bomb-decode", "any", "BMP RLE8 10000 x 10000 filled by runs")
    corpus.add("bmp-overfull", "bmp", bmp_file(4, 4, data=bytes(4 << 20)), "bomb", "any",
               "BMP stating 4 x 4 that holds 4 MiB of pixel data")


# --------------------------------------------------------------------- JPEG

def jpeg_segments(data):
    """(offset, marker, length) of each marker segment before the first scan."""
    segments = []
    i = 2
    while i + 4 <= len(data) and data[i] == 0xFF:
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        segments.append((i, marker, length))
        if marker == 0xDA:
            break
        i += 2 + length
    return segments


def find_segment(data, markers):
    for offset, marker, length in jpeg_segments(data):
        if marker in markers:
            return offset, marker, length
    return None


def patched(data, offset, payload):
    return data[:offset] + payload + data[offset + len(payload):]


def crafted_jpeg(corpus, seeds):
    baseline = seeds["baseline.jpg"]
    progressive = seeds["progressive.jpg"]
    sof = find_segment(baseline, (0xC0, 0xC1, 0xC2))
    assert sof, "the baseline seed has no frame header"
    sof_offset = sof[0]
    # Frame header: FF Cn, length, precision, height, width, components...
    for w, h in [(0, 0), (0, 1), (1, 0), (65535, 65535), (1, 65535), (65535, 1), (10000, 10001), (10001, 10000),
                 (10000, 10000)]:
        data = patched(baseline, sof_offset + 5, struct.pack(">HH", h, w))
        expect = stated(w, h)
        corpus.add("jpg-states-%dx%d" % (w, h), "jpg", data, "header-size", expect,
                   "JPEG frame states %d x %d over a 37 x 23 scan" % (w, h))

    components_at = sof_offset + 9
    cases = [
        ("precision-12", patched(baseline, sof_offset + 4, b"\x0c")),
        ("precision-16", patched(baseline, sof_offset + 4, b"\x10")),
        ("precision-0", patched(baseline, sof_offset + 4, b"\x00")),
        ("components-0", patched(baseline, components_at, b"\x00")),
        ("components-4", patched(baseline, components_at, b"\x04")),
        ("components-255", patched(baseline, components_at, b"\xff")),
        ("sampling-0", patched(baseline, components_at + 2, b"\x00")),
        ("sampling-ff", patched(baseline, components_at + 2, b"\xff")),
        ("quant-table-3", patched(baseline, components_at + 3, b"\x03")),
        ("sof-arithmetic", patched(baseline, sof_offset + 1, b"\xc9")),
        ("sof-lossless", patched(baseline, sof_offset + 1, b"\xc3")),
        ("sof-hierarchical", patched(baseline, sof_offset + 1, b"\xc5")),
    ]
    dht = find_segment(baseline, (0xC4,))
    if dht:
        o, _, length = dht
        cases.append(("no-huffman-tables", baseline[:o] + baseline[o + 2 + length:]))
        cases.append(("huffman-counts-overflow", patched(baseline, o + 5, b"\xff" * 16)))
    dqt = find_segment(baseline, (0xDB,))
    if dqt:
        o, _, length = dqt
        cases.append(("no-quant-tables", baseline[:o] + baseline[o + 2 + length:]))
        cases.append(("quant-zero", baseline[:o + 5] + bytes(64) + baseline[o + 69:]))
        cases.append(("quant-length-huge", patched(baseline, o + 2, b"\xff\xff")))
    sos = find_segment(baseline, (0xDA,))
    if sos:
        o, _, length = sos
        cases.append(("scan-components-0", patched(baseline, o + 4, b"\x00")))
        cases.append(("scan-component-id-9", patched(baseline, o + 5, b"\x09")))
        cases.append(("scan-then-eoi-only", baseline[:o + 2 + length] + b"\xff\xd9"))
        cases.append(("restart-markers-everywhere", baseline[:o + 2 + length]
                      + b"".join(bytes([b]) + (b"\xff\xd0" if i % 7 == 0 else b"")
                                 for i, b in enumerate(baseline[o + 2 + length:-2])) + b"\xff\xd9"))
    cases += [
        ("soi-only", b"\xff\xd8"),
        ("soi-eoi", b"\xff\xd8\xff\xd9"),
        ("double-soi", b"\xff\xd8" + baseline),
        ("marker-ff01", baseline[:2] + b"\xff\x01" + baseline[2:]),
        ("app-length-huge", baseline[:2] + b"\xff\xe5\xff\xff" + bytes(32) + baseline[2:]),
        ("app-length-1", baseline[:2] + b"\xff\xe5\x00\x01" + baseline[2:]),
        ("dri-zero", baseline[:2] + b"\xff\xdd\x00\x04\x00\x00" + baseline[2:]),
        ("fill-bytes", baseline[:2] + b"\xff" * 5000 + baseline[2:]),
    ]
    for orientation in (0, 2, 5, 7, 8, 9, 255, 65535):
        exif = b"Exif\x00\x00" + exif_block(orientation)
        segment = b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif
        cases.append(("exif-orientation-%d" % orientation, baseline[:2] + segment + baseline[2:]))
    for stem, block in [("exif-ifd-beyond", exif_block(6, ifd_offset=2**31)),
                        ("exif-count-huge", exif_block(6, count=0xFFFFFFFF)),
                        ("exif-loop", exif_block(6)[:-4] + struct.pack("<I", 8)),
                        ("exif-big-endian", exif_block(6, big_endian=True)),
                        ("exif-truncated", exif_block(6)[:11])]:
        exif = b"Exif\x00\x00" + block
        cases.append((stem, baseline[:2] + b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif + baseline[2:]))
    for stem, data in cases:
        corpus.add("jpg-" + stem, "jpg", data, "header-field", "any", "JPEG with " + stem.replace("-", " "))

    # A progressive file whose last scan repeats a thousand times: decoding
    # work grows with the scan count, not with the file's stated size.
    scans = [i for i in range(len(progressive) - 1) if progressive[i] == 0xFF and progressive[i + 1] == 0xDA]
    if len(scans) >= 2:
        last = progressive[scans[-1]:-2]
        corpus.add("jpg-scan-repeat-bomb", "jpg", progressive[:-2] + last * 1000 + b"\xff\xd9", "bomb", "any",
                   "progressive JPEG whose last scan is repeated 1000 times")
    corpus.add("jpg-overfull", "jpg", baseline[:-2] + bytes(4 << 20) + b"\xff\xd9", "bomb", "any",
               "JPEG stating 37 x 23 with 4 MiB of scan data")


# --------------------------------------------------------------------- TIFF

TIFF_TYPES = {"SHORT": 3, "LONG": 4}


def tiff_file(width, height, bps=8, spp=1, compression=1, photometric=1, strip=None, rows_per_strip=None,
              big_endian=False, extra=(), strip_offset=None, strip_count=None, next_ifd=0, ifd_offset=8,
              entry_type=None):
    e = ">" if big_endian else "<"
    if strip is None:
        strip = bytes(64)
    entries = [
        (256, 4, 1, width & 0xFFFFFFFF),
        (257, 4, 1, height & 0xFFFFFFFF),
        (258, 3, 1, bps & 0xFFFF),
        (259, 3, 1, compression & 0xFFFF),
        (262, 3, 1, photometric & 0xFFFF),
        (273, 4, 1, None),
        (277, 3, 1, spp & 0xFFFF),
        (278, 4, 1, (rows_per_strip if rows_per_strip is not None else height) & 0xFFFFFFFF),
        (279, 4, 1, (strip_count if strip_count is not None else len(strip)) & 0xFFFFFFFF),
    ]
    entries += list(extra)
    entries.sort(key=lambda entry: entry[0])
    ifd_size = 2 + 12 * len(entries) + 4
    data_offset = ifd_offset + ifd_size
    out = b""
    for tag, kind, count, value in entries:
        if value is None:
            value = (strip_offset if strip_offset is not None else data_offset) & 0xFFFFFFFF
        kind = entry_type if entry_type is not None and tag == 256 else kind
        if kind == 3:
            packed = struct.pack(e + "HH", value & 0xFFFF, 0)
        else:
            packed = struct.pack(e + "I", value & 0xFFFFFFFF)
        out += struct.pack(e + "HHI", tag, kind, count & 0xFFFFFFFF) + packed
    magic = b"MM\x00*" if big_endian else b"II*\x00"
    header = magic + struct.pack(e + "I", ifd_offset & 0xFFFFFFFF)
    ifd = struct.pack(e + "H", len(entries)) + out + struct.pack(e + "I", next_ifd & 0xFFFFFFFF)
    padding = bytes(max(0, ifd_offset - 8))
    return header + padding + ifd + strip


def crafted_tiff(corpus):
    sizes = [(0, 0), (0, 1), (1, 0), (1, 100_000_000), (100_000_000, 1), (65535, 65535), (2**31, 1),
             (1, 2**31), (2**32 - 1, 2**32 - 1), (46341, 46341), (65536, 32768), (10000, 10001), (10000, 10000)]
    for w, h in sizes:
        for big_endian in (False, True):
            corpus.add("tif-states-%dx%d-%s" % (w, h, "mm" if big_endian else "ii"), "tif",
                       tiff_file(w, h, big_endian=big_endian), "header-size", stated(w, h),
                       "TIFF states %d x %d, holds 64 bytes" % (w, h))

    strip = bytes(range(64))
    cases = [
        ("bps-0", tiff_file(8, 8, bps=0, strip=strip)),
        ("bps-3", tiff_file(8, 8, bps=3, strip=strip)),
        ("bps-64", tiff_file(8, 8, bps=64, strip=strip)),
        ("bps-65535", tiff_file(8, 8, bps=65535, strip=strip)),
        ("spp-0", tiff_file(8, 8, spp=0, strip=strip)),
        ("spp-100", tiff_file(8, 8, spp=100, strip=strip)),
        ("rgb-with-one-sample", tiff_file(8, 8, photometric=2, strip=strip)),
        ("palette-without-colormap", tiff_file(8, 8, photometric=3, strip=strip)),
        ("separated-cmyk-short", tiff_file(8, 8, photometric=5, spp=4, strip=strip)),
        ("ycbcr-bad-subsampling", tiff_file(8, 8, photometric=6, spp=3, strip=strip,
                                            extra=[(530, 3, 2, 0x0000)])),
        ("logl", tiff_file(8, 8, photometric=32844, compression=34676, strip=strip)),
        ("lzw-garbage", tiff_file(8, 8, compression=5, strip=bytes(rng_for("lzw").randrange(256)
                                                                 for _ in range(64)))),
        ("deflate-garbage", tiff_file(8, 8, compression=8, strip=strip)),
        ("packbits-runaway", tiff_file(8, 8, compression=32773, strip=b"\x81\x00" * 32)),
        ("jpeg-garbage", tiff_file(8, 8, compression=7, strip=strip)),
        ("old-jpeg", tiff_file(8, 8, compression=6, strip=strip)),
        ("ccitt-garbage", tiff_file(8, 8, bps=1, compression=4, photometric=0, strip=strip)),
        ("jpeg2000", tiff_file(8, 8, compression=34712, strip=strip)),
        ("compression-99", tiff_file(8, 8, compression=99, strip=strip)),
        ("planar-2", tiff_file(8, 8, photometric=2, spp=3, strip=strip, extra=[(284, 3, 1, 2)])),
        ("strip-offset-beyond", tiff_file(8, 8, strip=strip, strip_offset=1 << 30)),
        ("strip-count-max", tiff_file(8, 8, strip=strip, strip_count=0xFFFFFFFF)),
        ("strip-count-zero", tiff_file(8, 8, strip=strip, strip_count=0)),
        ("rows-per-strip-0", tiff_file(8, 8, strip=strip, rows_per_strip=0)),
        ("ifd-beyond-file", tiff_file(8, 8, strip=strip, ifd_offset=0)[:4] + struct.pack("<I", 1 << 30)),
        ("ifd-offset-zero", b"II*\x00" + bytes(4) + strip),
        ("ifd-loop", tiff_file(8, 8, strip=strip, next_ifd=8)),
        ("ifd-entries-max", b"II*\x00\x08\x00\x00\x00\xff\xff" + bytes(100)),
        ("width-type-0", tiff_file(8, 8, strip=strip, entry_type=0)),
        ("width-type-99", tiff_file(8, 8, strip=strip, entry_type=99)),
        ("tile-size-zero", tiff_file(8, 8, strip=strip, extra=[(322, 4, 1, 0), (323, 4, 1, 0)])),
        ("tile-size-huge", tiff_file(8, 8, strip=strip, extra=[(322, 4, 1, 2**31), (323, 4, 1, 2**31)])),
        ("colormap-count-huge", tiff_file(8, 8, photometric=3, strip=strip, extra=[(320, 3, 0xFFFFFFFF, 0)])),
        ("subifd-loop", tiff_file(8, 8, strip=strip, extra=[(330, 4, 1, 8)])),
        ("bigtiff-header", b"II+\x00\x08\x00\x00\x00" + struct.pack("<Q", 16) + bytes(64)),
        ("bigtiff-offset-huge", b"II+\x00\x08\x00\x00\x00" + struct.pack("<Q", 2**63) + bytes(64)),
        ("header-only", b"II*\x00"),
    ]
    for orientation in (0, 5, 8, 9, 65535):
        cases.append(("orientation-%d" % orientation, tiff_file(8, 8, strip=strip, extra=[(274, 3, 1, orientation)])))
    for stem, data in cases:
        corpus.add("tif-" + stem, "tif", data, "header-field", "any", "TIFF with " + stem.replace("-", " "))

    # Deflate at the budget: 100 KB that decodes to 100 million grey pixels.
    corpus.add("tif-deflate-budget-bomb", "tif",
               tiff_file(10000, 10000, compression=8, strip=zeros_stream(100_000_000)), "bomb-decode", "measure",
               "TIFF, deflate, 10000 x 10000 zeros")
    corpus.add("tif-deflate-overfull", "tif", tiff_file(4, 4, compression=8, strip=zeros_stream(100 << 20)),
               "bomb", "any", "TIFF stating 4 x 4 whose strip inflates to 100 MiB")
    corpus.add("tif-strip-count-overfull", "tif", tiff_file(4, 4, strip=bytes(4 << 20)), "bomb", "any",
               "TIFF stating 4 x 4 that holds a 4 MiB strip")


def tiff_directory_file(entries, units, big_endian=False, offsets_tag=273, counts_tag=279):
    """A TIFF of one directory, entries (tag, type, values) sorted by tag,
    values too long for an entry stored after it, and units (strips or
    tiles) after those, their offsets and byte counts filled in."""
    e = ">" if big_endian else "<"
    sizes = {3: 2, 4: 4}
    codes = {3: "H", 4: "I"}
    entries = list(entries) + [(offsets_tag, 4, [0] * len(units)), (counts_tag, 4, [len(u) for u in units])]
    entries.sort(key=lambda entry: entry[0])
    ifd_size = 2 + 12 * len(entries) + 4
    outside = 8 + ifd_size
    for tag, kind, values in entries:
        if len(values) * sizes[kind] > 4:
            outside += len(values) * sizes[kind]
    unit_offsets, at = [], outside
    for unit in units:
        unit_offsets.append(at)
        at += len(unit)
    ifd, extra, extra_at = b"", b"", 8 + ifd_size
    for tag, kind, values in entries:
        if tag == offsets_tag:
            values = unit_offsets
        packed = struct.pack(e + codes[kind] * len(values), *values)
        if len(packed) > 4:
            ifd += struct.pack(e + "HHII", tag, kind, len(values), extra_at)
            extra += packed
            extra_at += len(packed)
        else:
            ifd += struct.pack(e + "HHI", tag, kind, len(values)) + packed.ljust(4, b"\x00")
    magic = b"MM\x00*" if big_endian else b"II*\x00"
    return (magic + struct.pack(e + "I", 8) + struct.pack(e + "H", len(entries)) + ifd + struct.pack(e + "I", 0)
            + extra + b"".join(units))


def ycbcr_blocks(rng, columns, rows, h, v):
    """Random YCbCr blocks covering columns x rows: h * v luma samples, then
    Cb and Cr, for each block."""
    blocks_across = -(-columns // h)
    blocks_down = -(-rows // v)
    return bytes(rng.randrange(256) for _ in range(blocks_across * blocks_down * (h * v + 2)))


def ycbcr_tiff(width, height, h, v, rows_per_strip=None, tile=None, deflate=False):
    rng = rng_for("ycbcr", width, height, h, v, rows_per_strip, tile, deflate)
    entries = [(256, 4, [width]), (257, 4, [height]), (258, 3, [8, 8, 8]), (259, 3, [8 if deflate else 1]),
               (262, 3, [6]), (277, 3, [3]), (284, 3, [1]), (530, 3, [h, v])]
    if tile:
        entries += [(322, 4, [tile]), (323, 4, [tile])]
        units = [ycbcr_blocks(rng, tile, tile, h, v)
                 for _ in range(-(-height // tile)) for _ in range(-(-width // tile))]
    else:
        entries.append((278, 4, [rows_per_strip]))
        units = [ycbcr_blocks(rng, width, min(rows_per_strip, height - y), h, v)
                 for y in range(0, height, rows_per_strip)]
    if deflate:
        units = [zlib.compress(unit) for unit in units]
    return tiff_directory_file(entries, units, offsets_tag=324 if tile else 273,
                               counts_tag=325 if tile else 279)


def crafted_tiff_ycbcr(corpus):
    """YCbCr in its blocks, every subsampling libtiff accepts, in strips that
    end inside a block (a short last strip, rows per strip that no block
    height divides) and tiles that the image's edges cut; uncompressed and
    deflate."""
    layouts = [("4x9-strips-8", 4, 9, 8, None), ("9x17-strips-5", 9, 17, 5, None),
               ("12x29-strips-6", 12, 29, 6, None), ("37x29-strips-3", 37, 29, 3, None),
               ("37x29-tiles-16", 37, 29, None, 16), ("67x50-tiles-32", 67, 50, None, 32)]
    for h in (1, 2, 4):
        for v in (1, 2, 4):
            for stem, width, height, rows_per_strip, tile in layouts:
                for deflate in (False, True):
                    # libtiff's RGBA reader has no routine for 1 x 4 and 2 x 4
                    # blocks, and refuses an uncompressed tile that is not a
                    # whole number of KiB, or one larger than Qt's image.
                    tile_bytes = (tile // h) * (tile // v) * (h * v + 2) if tile else 0
                    read = (v < 4 or h == 4) and (not tile or (tile_bytes <= width * height * 4 and
                                                               (deflate or tile_bytes % 1024 == 0)))
                    corpus.add("tif-ycbcr-%dx%d-%s%s" % (h, v, stem, "-deflate" if deflate else ""), "tif",
                               ycbcr_tiff(width, height, h, v, rows_per_strip, tile, deflate), "ycbcr-layout",
                               "measure" if read else "any",
                               "YCbCr TIFF in %d x %d blocks, %s%s" % (h, v, stem.replace("-", " "),
                                                                         ", deflate" if deflate else ""))


# --------------------------------------------------------------------- WebP

def riff(chunks, size=None):
    body = b"WEBP" + chunks
    return b"RIFF" + struct.pack("<I", (len(body) if size is None else size) & 0xFFFFFFFF) + body


def webp_chunk(kind, payload, size=None):
    padded = payload + (b"\x00" if len(payload) % 2 else b"")
    return kind + struct.pack("<I", (len(payload) if size is None else size) & 0xFFFFFFFF) + padded


def vp8l_header(width, height, alpha=0, version=0):
    bits = ((width - 1) & 0x3FFF) | (((height - 1) & 0x3FFF) << 14) | (alpha << 28) | (version << 29)
    return b"\x2f" + struct.pack("<I", bits)


def vp8x_chunk(width, height, flags=0):
    w, h = (width - 1) & 0xFFFFFF, (height - 1) & 0xFFFFFF
    return webp_chunk(b"VP8X", bytes([flags, 0, 0, 0]) + w.to_bytes(3, "little") + h.to_bytes(3, "little"))


def find_chunk(data, kind):
    i = 12
    while i + 8 <= len(data):
        size = struct.unpack("<I", data[i + 4:i + 8])[0]
        if data[i:i + 4] == kind:
            return i, size
        i += 8 + size + (size & 1)
    return None


def crafted_webp(corpus, seeds):
    lossless = seeds["lossless.webp"]
    lossy = seeds["lossy.webp"]
    garbage = bytes(rng_for("webp").randrange(256) for _ in range(64))
    for w, h in [(1, 1), (16384, 16384), (10000, 10001), (10000, 10000), (16384, 1)]:
        corpus.add("webp-lossless-states-%dx%d" % (w, h), "webp",
                   riff(webp_chunk(b"VP8L", vp8l_header(w, h) + garbage)), "header-size",
                   stated(w, h) if w * h > PIXEL_BUDGET else "any",
                   "lossless WebP stating %d x %d over random data" % (w, h))
    # The seed's own lossless stream with another size in its 14-bit fields.
    found = find_chunk(lossless, b"VP8L")
    if found:
        o, _ = found
        for w, h in [(16384, 16384), (1, 16384), (38, 23), (10000, 10000)]:
            data = patched(lossless, o + 8, vp8l_header(w, h, alpha=1))
            corpus.add("webp-lossless-seed-as-%dx%d" % (w, h), "webp", data, "header-size",
                       stated(w, h) if w * h > PIXEL_BUDGET else "any",
                       "lossless WebP seed restated as %d x %d" % (w, h))
        corpus.add("webp-lossless-version-7", "webp", patched(lossless, o + 8, vp8l_header(37, 23, 1, 7)),
                   "header-field", "any", "lossless WebP with version bits 7")
    # Lossy: frame tag (3 bytes), start code 9d 01 2a, 14-bit width and height.
    found = find_chunk(lossy, b"VP8 ")
    if found:
        o, _ = found
        for w, h in [(0, 0), (16383, 16383), (10000, 10001), (1, 1), (16383, 1)]:
            data = patched(lossy, o + 14, struct.pack("<HH", w, h))
            corpus.add("webp-lossy-states-%dx%d" % (w, h), "webp", data, "header-size",
                       stated(w, h) if w * h > PIXEL_BUDGET or w * h == 0 else "any",
                       "lossy WebP frame restated as %d x %d" % (w, h))
        corpus.add("webp-lossy-scale-bits", "webp", patched(lossy, o + 14, struct.pack("<HH", 37 | 0xC000, 23 | 0xC000)),
                   "header-field", "any", "lossy WebP with both scale fields at 3")
        corpus.add("webp-lossy-start-code", "webp", patched(lossy, o + 11, b"\x00\x00\x00"), "header-field", "any",
                   "lossy WebP without its start code")
        corpus.add("webp-lossy-keyframe-bit", "webp", patched(lossy, o + 8, bytes([lossy[o + 8] | 1])),
                   "header-field", "any", "lossy WebP marked as an inter frame")
        vp8 = lossy[o:]
        for w, h in [(16777216, 16777216), (1, 16777216), (65535, 65535), (10000, 10000), (38, 24)]:
            corpus.add("webp-vp8x-canvas-%dx%d" % (w, h), "webp", riff(vp8x_chunk(w, h) + vp8), "header-size",
                       stated(w, h) if w * h > PIXEL_BUDGET else "any",
                       "extended WebP whose canvas states %d x %d over a 37 x 23 frame" % (w, h))
        corpus.add("webp-vp8x-alpha-garbage", "webp",
                   riff(vp8x_chunk(37, 23, 0x10) + webp_chunk(b"ALPH", b"\x01" + garbage) + vp8), "header-field",
                   "any", "extended WebP with a compressed alpha chunk of random bytes")
        corpus.add("webp-vp8x-iccp-huge", "webp",
                   riff(vp8x_chunk(37, 23, 0x20) + webp_chunk(b"ICCP", garbage, size=0x7FFFFFF0) + vp8),
                   "header-field", "any", "extended WebP whose ICC chunk states 2 GiB")
        anim = webp_chunk(b"ANIM", bytes(6))
        frame = bytes([0, 0, 0, 0, 0, 0]) + (0xFFFFFF).to_bytes(3, "little") * 2 + bytes(4)
        corpus.add("webp-animation-frame-beyond", "webp",
                   riff(vp8x_chunk(37, 23, 0x02) + anim + webp_chunk(b"ANMF", frame + vp8)), "header-field", "any",
                   "animated WebP whose frame lies beyond its canvas")
        corpus.add("webp-animation-no-frames", "webp", riff(vp8x_chunk(37, 23, 0x02) + anim), "header-field", "any",
                   "animated WebP without a frame")
    whole = lossy
    for stem, data in [("riff-size-0", patched(whole, 4, b"\x00\x00\x00\x00")),
                       ("riff-size-max", patched(whole, 4, b"\xff\xff\xff\xff")),
                       ("riff-size-4", patched(whole, 4, b"\x04\x00\x00\x00")),
                       ("chunk-size-max", patched(whole, 16, b"\xff\xff\xff\xff")),
                       ("chunk-size-odd", patched(whole, 16, struct.pack("<I", struct.unpack("<I", whole[16:20])[0] | 1))),
                       ("riff-only", b"RIFF\x04\x00\x00\x00WEBP"),
                       ("vp8x-only", riff(vp8x_chunk(37, 23))),
                       ("unknown-chunk", riff(webp_chunk(b"ABCD", garbage)))]:
        corpus.add("webp-" + stem, "webp", data, "structure", "any", "WebP container: " + stem.replace("-", " "))


# ------------------------------------------------------ profiles and EXIF

def s15(value):
    return struct.pack(">i", int(round(value * 65536)))


def icc_profile(version=2, description="sRGB built here", gamma=None):
    """An RGB display profile of sRGB's primaries (adapted to D50) and, by
    default, sRGB's curve; version 2 with a textDescriptionType, 4 with a
    multiLocalizedUnicodeType."""
    def xyz(x, y, z):
        return b"XYZ " + bytes(4) + s15(x) + s15(y) + s15(z)
    if gamma is None:
        curve = b"para" + bytes(4) + struct.pack(">HH", 3, 0) + b"".join(
            s15(v) for v in (2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045))
    else:
        curve = b"curv" + bytes(4) + struct.pack(">IH", 1, int(gamma * 256)) + bytes(2)
    if version == 2:
        text = description.encode("ascii") + b"\x00"
        desc = b"desc" + bytes(4) + struct.pack(">I", len(text)) + text + bytes(4 + 4 + 2 + 1 + 67)
    else:
        text = description.encode("utf-16-be")
        desc = b"mluc" + bytes(4) + struct.pack(">II", 1, 12) + b"enUS" + struct.pack(">II", len(text), 28) + text
    tags = [(b"desc", desc), (b"wtpt", xyz(0.9642, 1.0, 0.8249)), (b"rXYZ", xyz(0.4361, 0.2225, 0.0139)),
            (b"gXYZ", xyz(0.3851, 0.7169, 0.0971)), (b"bXYZ", xyz(0.1431, 0.0606, 0.7141)),
            (b"rTRC", curve), (b"gTRC", curve), (b"bTRC", curve)]
    table, data = b"", b""
    at = 128 + 4 + 12 * len(tags)
    for signature, payload in tags:
        payload += bytes(-len(payload) % 4)
        table += signature + struct.pack(">II", at + len(data), len(payload))
        data += payload
    body = struct.pack(">I", len(tags)) + table + data
    header = (struct.pack(">I", 128 + len(body)) + b"lcms" + struct.pack(">I", (version << 24) | 0x100000)
              + b"mntrRGB XYZ " + bytes(12) + b"acsp" + bytes(24) + struct.pack(">I", 0)
              + s15(0.9642) + s15(1.0) + s15(0.8249) + bytes(48))
    assert len(header) == 128
    return header + body


def jpeg_icc_segments(profile, parts=1, numbers=None):
    """The APP2 segments of a profile in parts, numbered 1.. of parts unless
    numbers gives (sequence, count) for each."""
    size = -(-len(profile) // parts)
    pieces = [profile[i * size:(i + 1) * size] for i in range(parts)]
    numbers = numbers or [(i + 1, parts) for i in range(parts)]
    out = b""
    for piece, (sequence, count) in zip(pieces, numbers):
        payload = b"ICC_PROFILE\x00" + bytes([sequence, count]) + piece
        out += b"\xff\xe2" + struct.pack(">H", len(payload) + 2) + payload
    return out


def crafted_profiles(corpus, seeds):
    """Embedded profiles and EXIF in every format, whole and broken, as the
    source description reads them."""
    srgb_v2 = icc_profile()
    srgb_v4 = icc_profile(version=4, description="sRGB, version 4")
    gamma = icc_profile(description="sRGB (a pure gamma of 2.2)", gamma=2.2)
    exif = exif_block(6, big_endian=True)
    rgb_rows = b"".join(b"\x00" + bytes(range(8 * 3)) for _ in range(8))

    def iccp(profile):
        return (b"iCCP", b"icc\x00\x00" + zlib.compress(profile))
    png_cases = [
        ("srgb-v2", [iccp(srgb_v2), (b"eXIf", exif)]),
        ("srgb-v4", [iccp(srgb_v4)]),
        ("gamma-2.2", [iccp(gamma)]),
        ("profile-cut", [iccp(srgb_v2[:200])]),
        ("profile-size-lies", [iccp(struct.pack(">I", 1 << 30) + srgb_v2[4:])]),
        ("two-profiles", [iccp(srgb_v2), iccp(gamma)]),
    ]
    for stem, chunks in png_cases:
        corpus.add("png-icc-" + stem, "png", png_file(8, 8, rows=rgb_rows, before=chunks), "profile", "any",
                   "PNG whose iCCP chunk holds " + stem.replace("-", " "))

    baseline = seeds["baseline.jpg"]
    exif_segment = b"\xff\xe1" + struct.pack(">H", len(exif) + 8) + b"Exif\x00\x00" + exif
    jpeg_cases = [
        ("srgb-v2", jpeg_icc_segments(srgb_v2) + exif_segment),
        ("srgb-v4-in-three", jpeg_icc_segments(srgb_v4, parts=3)),
        ("gamma-2.2", jpeg_icc_segments(gamma)),
        ("out-of-order", jpeg_icc_segments(srgb_v2, parts=2, numbers=[(2, 2), (1, 2)])),
        ("part-missing", jpeg_icc_segments(srgb_v2, parts=2)[:-(len(srgb_v2) // 2 + 18)]),
        ("numbered-0", jpeg_icc_segments(srgb_v2, numbers=[(0, 0)])),
        ("two-of-one", jpeg_icc_segments(srgb_v2, parts=2, numbers=[(1, 1), (1, 1)])),
        ("profile-cut", jpeg_icc_segments(srgb_v2[:200])),
        ("segment-flood", jpeg_icc_segments(b"\x00" * 20, numbers=[(1, 255)]) * 5000),
        ("exif-flood", exif_segment * 5000),
    ]
    for stem, segments in jpeg_cases:
        corpus.add("jpg-icc-" + stem, "jpg", baseline[:2] + segments + baseline[2:], "profile", "any",
                   "JPEG whose ICC segments hold " + stem.replace("-", " "))

    strip = bytes(range(64))
    for stem, profile, count in [("srgb-v2", srgb_v2, None), ("srgb-v4", srgb_v4, None),
                                 ("count-beyond-file", srgb_v2, 1 << 30), ("profile-cut", srgb_v2[:200], None)]:
        extra = [(274, 3, 1, 6), (34675, 7, count if count is not None else len(profile), None)]
        data_offset = 8 + 2 + 12 * (9 + len(extra)) + 4
        extra[1] = extra[1][:3] + (data_offset + len(strip),)
        corpus.add("tif-icc-" + stem, "tif", tiff_file(8, 8, strip=strip, extra=extra) + profile, "profile", "any",
                   "TIFF whose ICC tag holds " + stem.replace("-", " "))

    found = find_chunk(seeds["lossy.webp"], b"VP8 ")
    if found:
        vp8 = seeds["lossy.webp"][found[0]:]
        for stem, chunks in [("srgb-v2", webp_chunk(b"ICCP", srgb_v2)),
                             ("srgb-v4", webp_chunk(b"ICCP", srgb_v4)),
                             ("profile-cut", webp_chunk(b"ICCP", srgb_v2[:200])),
                             ("size-beyond-file", webp_chunk(b"ICCP", srgb_v2, size=1 << 30))]:
            corpus.add("webp-icc-" + stem, "webp",
                       riff(vp8x_chunk(37, 23, 0x28) + chunks + vp8 + webp_chunk(b"EXIF", exif)), "profile", "any",
                       "extended WebP whose ICCP chunk holds " + stem.replace("-", " "))

    for stem, offset, size in [("srgb-v2", None, None), ("offset-beyond-file", 1 << 30, None),
                               ("size-beyond-file", None, 1 << 30)]:
        data = bytes(8 * 8 * 4)
        profile_offset = 124 + len(data) if offset is None else offset
        v5 = (struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000) + b"DEBM" + bytes(48)
              + struct.pack("<IIII", 4, profile_offset, size if size is not None else len(srgb_v2), 0))
        corpus.add("bmp-icc-" + stem, "bmp",
                   bmp_file(8, 8, bpp=32, compression=3, header_size=124, masks=v5, data=data) + srgb_v2,
                   "profile", "any", "V5 BMP whose embedded profile is " + stem.replace("-", " "))


# ----------------------------------------------------------------- assembly

def derived(corpus, seeds, family_of):
    for seed_name in sorted(seeds):
        data = seeds[seed_name]
        stem, suffix = seed_name.rsplit(".", 1)
        family = family_of[seed_name]
        label = "%s-%s" % (family, stem)
        rng = rng_for(seed_name)
        corpus.add(label + "-valid", suffix, data, "seed", "measure", "the valid seed " + seed_name)
        corpus.add(label + "-valid-upper", suffix.upper(), data, "seed", "measure",
                   "the valid seed under an upper-case suffix")
        for other in ("png", "jpg", "bmp", "webp", "tif"):
            if other != family:
                corpus.add("%s-as-%s" % (label, other), other, data, "wrong-suffix", "measure",
                           "the valid seed %s named .%s" % (seed_name, other))
        alias = {"jpg": "jpeg", "tif": "tiff"}.get(family)
        if alias:
            corpus.add("%s-as-%s" % (label, alias), alias, data, "wrong-suffix", "measure",
                       "the valid seed %s named .%s" % (seed_name, alias))
        for offset in truncation_offsets(len(data)):
            corpus.add("%s-cut-%d" % (label, offset), suffix, data[:offset], "truncated",
                       truncation_expectation(family, offset), "the first %d bytes of %s" % (offset, seed_name))
        for mutation, changed in bit_flips(data, rng, 30):
            corpus.add("%s-%s" % (label, mutation), suffix, changed, "bit-flip", "any",
                       "%s with one bit flipped (%s)" % (seed_name, mutation))
        for mutation, changed in byte_overwrites(data, rng, 8):
            corpus.add("%s-%s" % (label, mutation), suffix, changed, "byte-overwrite", "any",
                       "%s with bytes overwritten (%s)" % (seed_name, mutation))
        for mutation, changed in range_fills(data, rng):
            corpus.add("%s-%s" % (label, mutation), suffix, changed, "range", "any",
                       "%s, %s" % (seed_name, mutation))
        for mutation, changed in wrong_magic(family, data):
            corpus.add("%s-%s" % (label, mutation), suffix, changed, "wrong-magic", "any",
                       "%s behind a broken or foreign signature" % seed_name)


def plain_files(corpus):
    rng = rng_for("plain")
    text = b"This is not an image.\n" * 40
    for suffix in ("png", "jpg", "jpeg", "bmp", "webp", "tif", "tiff", "PNG", "Jpg"):
        corpus.add("empty", suffix, b"", "plain", "problem", "an empty file")
        corpus.add("one-byte", suffix, b"\x00", "plain", "problem", "a single zero byte")
        corpus.add("zeros", suffix, bytes(4096), "plain", "problem", "4 KiB of zero bytes")
        corpus.add("ones", suffix, b"\xff" * 4096, "plain", "any", "4 KiB of 0xff bytes")
        corpus.add("random", suffix, bytes(rng.randrange(256) for _ in range(65536)), "plain", "any",
                   "64 KiB of random bytes")
        corpus.add("text", suffix, text, "plain", "problem", "plain text")
    corpus.add("gif-named-png", "png", b"GIF89a\x01\x00\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
               "wrong-suffix", "any", "a GIF file named .png")
    corpus.add("svg-named-png", "png", b'<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="100000"/>',
               "wrong-suffix", "any", "an SVG document named .png")


def write_seeds(seed_tool, directory, large):
    command = [seed_tool] + (["--large"] if large else []) + [directory]
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    result = subprocess.run(command, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode(errors="replace"))
        raise SystemExit("the seed tool failed with status %d" % result.returncode)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed-tool", required=True, help="path of vantrel-write-seed-images")
    parser.add_argument("--out", required=True, help="directory to (re)create")
    parser.add_argument("--large", action="store_true", help="add 10000 x 10000 seeds and the 800 MB PNG bomb")
    arguments = parser.parse_args()

    out = os.path.abspath(arguments.out)
    if os.path.isdir(out):
        shutil.rmtree(out)
    files = os.path.join(out, "files")
    seed_dir = os.path.join(out, "seeds")
    os.makedirs(files)
    write_seeds(arguments.seed_tool, seed_dir, arguments.large)

    seeds = {}
    family_of = {}
    large_seeds = {}
    for name in sorted(os.listdir(seed_dir)):
        with open(os.path.join(seed_dir, name), "rb") as f:
            data = f.read()
        family = SUFFIX_FAMILIES[name.rsplit(".", 1)[1]]
        if name.startswith("budget."):
            large_seeds[name] = data
            continue
        seeds[name] = data
        family_of[name] = family

    corpus = Corpus(files)
    derived(corpus, seeds, family_of)
    plain_files(corpus)
    crafted_png(corpus)
    crafted_bmp(corpus)
    crafted_jpeg(corpus, seeds)
    crafted_tiff(corpus)
    crafted_tiff_ycbcr(corpus)
    crafted_webp(corpus, seeds)
    crafted_profiles(corpus, seeds)
    for name, data in sorted(large_seeds.items()):
        stem, suffix = name.rsplit(".", 1)
        corpus.add("large-" + stem, suffix, data, "bomb-decode", "measure",
                   "a 10000 x 10000 solid image written by Qt (%d bytes)" % len(data))
        corpus.add("large-%s-cut-half" % stem, suffix, data[:len(data) // 2], "bomb-decode",
                   truncation_expectation(SUFFIX_FAMILIES[suffix], len(data) // 2),
                   "the first half of a 10000 x 10000 image")
    if arguments.large:
        crafted_png_deep(corpus)
    corpus.write_manifest(os.path.join(out, "manifest.tsv"))
    print("%d files in %s" % (len(corpus.rows), files))


if __name__ == "__main__":
    main()
