"""Small image files for the integration tests, written without any imaging
library: PNG (RGB or RGBA, 8 or 16 bits a sample), BMP (24-bit), TIFF (uncompressed RGB) and a
solid-colour lossless WebP. Pixels come from a function (x, y) -> (r, g, b)
or (r, g, b, a), values 0..255 (0..65535 for a 16-bit PNG)."""

import struct
import zlib


def gradient(width, height):
    """A pattern whose channels differ from pixel to pixel."""
    def pixel(x, y):
        return ((x * 255) // max(width - 1, 1), (y * 255) // max(height - 1, 1), (x + y) % 256)
    return pixel


def _png_chunk(kind, payload):
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))


def png_bytes(width, height, pixel, alpha=False, depth=8):
    channels = 4 if alpha else 3
    sample = ">" + ("B" if depth == 8 else "H") * channels
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # filter: none
        for x in range(width):
            raw.extend(struct.pack(sample, *pixel(x, y)[:channels]))
    return png_of_scan_lines(width, height, depth, alpha, bytes(raw))


def png_of_scan_lines(width, height, depth, alpha, raw, level=6):
    """A PNG of RGB or RGBA scan lines, each a filter byte and its samples."""
    header = struct.pack(">IIBBBBB", width, height, depth, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", header)
            + _png_chunk(b"IDAT", zlib.compress(raw, level)) + _png_chunk(b"IEND", b""))


def png_without_pixels(width, height):
    """A PNG that states width x height but carries a single scan-line byte:
    its size can be read, its pixels cannot be decoded."""
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", header)
            + _png_chunk(b"IDAT", zlib.compress(b"\0")) + _png_chunk(b"IEND", b""))


def bmp_bytes(width, height, pixel):
    stride = (width * 3 + 3) & ~3
    rows = bytearray()
    for y in reversed(range(height)):  # bottom-up
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)[:3]
            row.extend((b, g, r))
        rows.extend(row + b"\0" * (stride - len(row)))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    return b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + info + bytes(rows)


def tiff_bytes(width, height, pixel):
    data = bytearray()
    for y in range(height):
        for x in range(width):
            data.extend(pixel(x, y)[:3])
    bits_offset = 8 + len(data)
    ifd_offset = bits_offset + 6
    SHORT, LONG = 3, 4
    entries = [
        (256, LONG, 1, width),
        (257, LONG, 1, height),
        (258, SHORT, 3, bits_offset),  # 8, 8, 8 stored before the directory
        (259, SHORT, 1, 1),            # no compression
        (262, SHORT, 1, 2),            # RGB
        (273, LONG, 1, 8),             # the one strip starts after the header
        (277, SHORT, 1, 3),
        (278, LONG, 1, height),
        (279, LONG, 1, len(data)),
        (284, SHORT, 1, 1),            # chunky
    ]
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if kind == SHORT and count == 1:
            ifd += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            ifd += struct.pack("<HHII", tag, kind, count, value)
    ifd += struct.pack("<I", 0)
    return b"II*\0" + struct.pack("<I", ifd_offset) + bytes(data) + struct.pack("<HHH", 8, 8, 8) + ifd


class _Bits:
    """Bits packed least significant first, as the WebP lossless stream wants."""

    def __init__(self):
        self.value = 0
        self.count = 0

    def put(self, value, width):
        self.value |= (value & ((1 << width) - 1)) << self.count
        self.count += width

    def bytes(self):
        return self.value.to_bytes((self.count + 7) // 8, "little")


def solid_webp_bytes(width, height, colour):
    """A lossless WebP of one colour: each of its five prefix codes holds a
    single symbol, which takes no bits per pixel."""
    r, g, b = colour
    bits = _Bits()
    bits.put(0x2F, 8)          # lossless signature
    bits.put(width - 1, 14)
    bits.put(height - 1, 14)
    bits.put(0, 1)             # no alpha
    bits.put(0, 3)             # version
    bits.put(0, 1)             # no transform
    bits.put(0, 1)             # no colour cache
    bits.put(0, 1)             # no meta prefix codes
    # green, red, blue, alpha, distance
    for symbol in (g, r, b, 255, 0):
        bits.put(1, 1)         # simple code
        bits.put(0, 1)         # one symbol
        if symbol < 2:
            bits.put(0, 1)
            bits.put(symbol, 1)
        else:
            bits.put(1, 1)
            bits.put(symbol, 8)
    payload = bits.bytes()
    chunk = b"VP8L" + struct.pack("<I", len(payload)) + payload + (b"\0" if len(payload) % 2 else b"")
    return b"RIFF" + struct.pack("<I", 4 + len(chunk)) + b"WEBP" + chunk

