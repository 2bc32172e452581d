"""qc.json's figures of the visible picture, worked out in Python from the
pixels alone: what vantrel-qc's figures are held to.

Every pixel is read as 8-bit straight red, green, blue and alpha and weighs
its alpha (0..255), so a fully transparent pixel never counts and one at
half alpha counts half; an image without alpha weighs 255 everywhere. From
those weights:

- luma.histogram: the weight at each BT.709 luma level, and every count of
  the document (below_16, above_235, all_channels_255, all_channels_0,
  visible_pixels) written as the nearest whole pixel, weight / 255;
- luma.mean: the weighted mean level to one decimal; the percentiles: the
  smallest level whose cumulative weight c has c x 100 >= p x W, W the whole
  weight, in integers;
- channels: min and max over the pixels of any weight, p01 and p99 by the
  same percentile rule on each channel's weighted histogram;
- chroma: each pixel at the centre of its vectorscope cell, its distance
  from neutral weighted the same way: the mean, and the smallest distance
  whose cumulative weight reaches 99 % of W, both to four decimals;
- a fully transparent image: every figure 0.

Halves are taken away from zero on the exact value (C's lround), as
docs/qc.md documents. Needs Debian's python3-numpy and python3-pil."""

import fractions
import math
import struct

import numpy
from PIL import Image, ImageOps

PERCENTILES = (1, 5, 50, 95, 99)
# Distances of the vectorscope's cell centres from neutral, by (row, column):
# sqrt((2 column - 255)^2 + (2 row - 255)^2) / 510.
_CELL_OFFSET = numpy.arange(256, dtype=numpy.int64) * 2 - 255
CELL_DISTANCE = (numpy.sqrt(_CELL_OFFSET[:, None] ** 2 + _CELL_OFFSET[None, :] ** 2) / 510).ravel()
# The cells in order of distance, ties by index, for the cumulative weight.
_BY_DISTANCE = numpy.argsort(CELL_DISTANCE, kind="stable")


def lround(values):
    """C's lround of non-negative doubles, element by element: x - floor(x)
    is exact, so a half is told apart from a value just below it."""
    whole = numpy.floor(values)
    return (whole + (values - whole >= 0.5)).astype(numpy.int64)


def rounded(value, decimals):
    """value to `decimals` decimals, a half away from zero on the exact value."""
    scale = 10 ** decimals
    exact = fractions.Fraction(value) * scale
    return float(fractions.Fraction(math.floor(exact + fractions.Fraction(1, 2)), scale))


def whole_pixels(weight):
    """A weight as the nearest whole pixel, weight / 255; never a half, 255 is odd."""
    return (2 * int(weight) + 255) // 510


def reduce_16_bit(samples):
    """16-bit samples to 8 bits, each to the nearest: (v x 255 + 32767) // 65535."""
    return ((numpy.asarray(samples, dtype=numpy.int64) * 255 + 32767) // 65535).astype(numpy.uint8)


def _png_bit_depth(path):
    with open(path, "rb") as f:
        head = f.read(26)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">B", head[24:25])[0]


def pixels_of_file(path):
    """The image's pixels as an (height, width, 4) uint8 array of straight
    RGBA, EXIF orientation applied. PIL keeps only the high byte of a 16-bit
    PNG sample rather than rounding it, so such a file is refused: reduce its
    samples with reduce_16_bit instead."""
    if _png_bit_depth(path) == 16:
        raise ValueError(f"{path}: a 16-bit PNG, which PIL truncates to 8 bits")
    with Image.open(path) as opened:
        if opened.mode in ("I", "I;16", "I;16B", "F"):
            raise ValueError(f"{path}: PIL reads it as {opened.mode}, not as 8-bit samples")
        image = ImageOps.exif_transpose(opened).convert("RGBA")
    return numpy.asarray(image, dtype=numpy.uint8)


def _weighted_histogram(indices, weight, size):
    """The weight at each index, summed in integers (bincount's weights are doubles)."""
    histogram = numpy.zeros(size, dtype=numpy.int64)
    numpy.add.at(histogram, indices, weight)
    return histogram


def _percentile(histogram, total, percent):
    cumulative = numpy.cumsum(histogram)
    return int(numpy.argmax(cumulative * 100 >= percent * total))


def _zero_figures():
    zero_channel = {"min": 0, "max": 0, "p01": 0, "p99": 0}
    luma = {"histogram": [0] * 256, "mean": 0.0}
    luma.update({f"p{p:02}": 0 for p in PERCENTILES})
    luma.update({"below_16": 0, "above_235": 0})
    return {"visible_pixels": 0, "luma": luma, "channels": {name: dict(zero_channel) for name in "rgb"},
            "all_channels_255": 0, "all_channels_0": 0, "chroma": {"mean": 0.0, "p99": 0.0}}


def figures(rgba):
    """qc.json's visible_pixels, luma, channels, all_channels_255,
    all_channels_0 and chroma of 8-bit straight RGBA pixels, any array shape
    whose last axis is (R, G, B, A)."""
    pixels = numpy.asarray(rgba, dtype=numpy.uint8).reshape(-1, 4)
    weight = pixels[:, 3].astype(numpy.int64)
    seen = weight > 0
    pixels, weight = pixels[seen], weight[seen]
    total = int(weight.sum())
    if total == 0:
        return _zero_figures()
    red, green, blue = (pixels[:, i].astype(numpy.int64) for i in range(3))

    # In doubles, in this order: the order of the additions changes the
    # last bit and with it the level of a few colours.
    levels = numpy.clip(lround((green * 0.7152 + red * 0.2126) + blue * 0.0722), 0, 255)
    histogram = _weighted_histogram(levels, weight, 256)
    luma = {"histogram": [whole_pixels(h) for h in histogram],
            "mean": rounded(fractions.Fraction(int((levels * weight).sum()), total), 1)}
    for percent in PERCENTILES:
        luma[f"p{percent:02}"] = _percentile(histogram, total, percent)
    luma["below_16"] = whole_pixels(histogram[:16].sum())
    luma["above_235"] = whole_pixels(histogram[236:].sum())

    channels = {}
    for name, values in zip("rgb", (red, green, blue)):
        counts = _weighted_histogram(values, weight, 256)
        channels[name] = {"min": int(values.min()), "max": int(values.max()),
                          "p01": _percentile(counts, total, 1), "p99": _percentile(counts, total, 99)}

    r, g, b = red / 255.0, green / 255.0, blue / 255.0
    y = (g * 0.7152 + r * 0.2126) + b * 0.0722
    rows = numpy.clip(lround(((r - y) / 1.5748 + 0.5) * 255), 0, 255)
    columns = numpy.clip(lround(((b - y) / 1.8556 + 0.5) * 255), 0, 255)
    cells = _weighted_histogram(rows * 256 + columns, weight, 256 * 256)
    used = cells > 0
    chroma_mean = math.fsum((cells[used] * CELL_DISTANCE[used]).tolist()) / total
    ordered = cells[_BY_DISTANCE]
    reached = int(numpy.argmax(numpy.cumsum(ordered) * 100 >= 99 * total))
    chroma_p99 = float(CELL_DISTANCE[_BY_DISTANCE[reached]])

    white = (red == 255) & (green == 255) & (blue == 255)
    black = (red == 0) & (green == 0) & (blue == 0)
    return {"visible_pixels": whole_pixels(total), "luma": luma, "channels": channels,
            "all_channels_255": whole_pixels(weight[white].sum()),
            "all_channels_0": whole_pixels(weight[black].sum()),
            "chroma": {"mean": rounded(chroma_mean, 4), "p99": rounded(chroma_p99, 4)}}


def figures_of_file(path):
    return figures(pixels_of_file(path))


def differences(expected, actual):
    """(member, expected, actual) for each member of `expected` (as figures()
    gives it) that qc.json `actual` has otherwise, a histogram bin by bin."""
    found = []

    def compare(path, want, have):
        if isinstance(want, dict):
            if not isinstance(have, dict):
                found.append((path, want, have))
                return
            for name, value in want.items():
                compare(f"{path}.{name}" if path else name, value, have.get(name, "(missing)"))
        elif isinstance(want, list) and isinstance(have, list) and len(want) == len(have):
            found.extend((f"{path}[{i}]", w, h) for i, (w, h) in enumerate(zip(want, have)) if w != h)
        elif want != have:
            found.append((path, want, have))

    compare("", expected, actual)
    return found
