"""The cut-outs of tests/fixtures/cutouts (photographs whose background was
made transparent) and copies of each that must, or must not, change the
figures of the visible picture:

- black, white, noise: the colour under alpha 0 replaced by black, by white
  or by random colours, everything else untouched. The colour of a pixel
  that cannot be seen is whatever the program that cut it out left there,
  so all three give the cut-out's own figures;
- darkened, brightened: photo_variants' tables applied to red, green and
  blue, alpha untouched, the brightening factor chosen on the visible
  picture (the alpha-weighted share of pixels made white is at least a
  fifth of the whole weight);
- grey, palette: the cut-out as a grey-scale PNG with alpha, and as a
  palette PNG whose entries carry alpha (tRNS), the two other ways a PNG
  stores transparency: their figures are those of their own pixels;
- deep: the same picture as a 16-bit PNG whose every sample lies anywhere
  between the two middles that bound the cut-out's 8-bit value v (v x 257
  - 128 to v x 257 + 128), so that only a reduction to the nearest 8-bit
  value, (s x 255 + 32767) // 65535, gives back the cut-out: truncating
  (s >> 8) reads a neighbour of v for many of them.

All are written as PNG, lossless, so that what vantrel-qc measures is what
was made. Needs Debian's python3-numpy and python3-pil."""

import os
import zlib

import numpy
from PIL import Image

import imagegen
import photo_variants
import visible_figures

FIXTURE = os.path.join("tests", "fixtures", "cutouts")
# The photographic cut-outs, and the clip art kept apart: a drawing's black
# outline is real visible black, which no threshold should be chosen on.
GROUPS = {"cutouts": FIXTURE, "drawings": os.path.join(FIXTURE, "drawings")}
BACKGROUNDS = ("black", "white", "noise")
EXPOSURES = photo_variants.VARIANTS
FORMATS = ("grey", "palette")


def fixture_cutouts(source_dir, group="cutouts"):
    """(name without .png, path) of every cut-out of the group, by name."""
    directory = os.path.join(source_dir, GROUPS[group])
    return [(name[:-4], os.path.join(directory, name))
            for name in sorted(os.listdir(directory)) if name.endswith(".png")]


def _seed(name):
    return zlib.crc32(name.encode("utf-8"))


def _save(rgba, path):
    Image.fromarray(rgba, "RGBA").save(path, compress_level=1)
    return path


def under_alpha_0(rgba, kind, seed=0):
    """rgba with the colour of its fully transparent pixels replaced."""
    changed = rgba.copy()
    hidden = changed[..., 3] == 0
    if kind == "noise":
        colours = numpy.random.default_rng(seed).integers(0, 256, (int(hidden.sum()), 3), dtype=numpy.uint8)
    else:
        colours = {"black": 0, "white": 255}[kind]
    changed[..., :3][hidden] = colours
    return changed


def write_backgrounds(cutout, directory, name):
    """Writes NAME-black.png, NAME-white.png and NAME-noise.png; returns {kind: path}."""
    rgba = visible_figures.pixels_of_file(cutout)
    return {kind: _save(under_alpha_0(rgba, kind, _seed(name)), os.path.join(directory, f"{name}-{kind}.png"))
            for kind in BACKGROUNDS}


def write_formats(cutout, directory, name):
    """Writes NAME-grey.png (grey and alpha) and NAME-palette.png (256
    colours with alpha); returns {kind: path}."""
    with Image.open(cutout) as opened:
        image = opened.convert("RGBA")
    stored = {"grey": image.convert("LA"), "palette": image.quantize(256, method=Image.Quantize.FASTOCTREE)}
    paths = {}
    for kind, converted in stored.items():
        paths[kind] = os.path.join(directory, f"{name}-{kind}.png")
        converted.save(paths[kind])
    return paths


def visible_brighten_level(rgba):
    """photo_variants.brighten_level, each pixel weighing its alpha."""
    darkest = rgba[..., :3].min(axis=2).ravel()
    weight = rgba[..., 3].ravel().astype(numpy.int64)
    counts = numpy.zeros(256, dtype=numpy.int64)
    numpy.add.at(counts, darkest, weight)
    return photo_variants.brighten_level_of(counts.tolist(), int(weight.sum()))


def exposed(rgba, table):
    """rgba with red, green and blue through the 256-entry table, alpha kept."""
    changed = rgba.copy()
    changed[..., :3] = numpy.asarray(table, dtype=numpy.uint8)[rgba[..., :3]]
    return changed


def write_exposures(cutout, directory, name):
    """Writes NAME-darkened.png and NAME-brightened.png; returns {kind: path}."""
    rgba = visible_figures.pixels_of_file(cutout)
    tables = {
        "darkened": photo_variants.darken_table(),
        "brightened": photo_variants.brighten_table(visible_brighten_level(rgba)),
    }
    return {kind: _save(exposed(rgba, tables[kind]), os.path.join(directory, f"{name}-{kind}.png"))
            for kind in EXPOSURES}


def deep_samples(rgba, seed=0):
    """16-bit samples v x 257 + d, d from -128 to 128 at random, each of
    which reduces to the 8-bit v; the extremes of d lie half a step from the
    middle between two 8-bit values, where rounding the wrong way shows."""
    offsets = numpy.random.default_rng(seed).integers(-128, 129, rgba.shape)
    return numpy.clip(rgba.astype(numpy.int64) * 257 + offsets, 0, 65535).astype(numpy.uint16)


def png_16_bit_bytes(samples):
    """An RGBA PNG of 16-bit samples, shape (height, width, 4)."""
    height, width, _ = samples.shape
    rows = samples.astype(">u2").reshape(height, width * 4)
    raw = numpy.concatenate([numpy.zeros((height, 1), dtype=numpy.uint8), rows.view(numpy.uint8)], axis=1)
    return imagegen.png_of_scan_lines(width, height, 16, True, raw.tobytes(), level=1)


def write_deep(cutout, directory, name):
    """Writes NAME-deep.png; returns its path and its 16-bit samples."""
    samples = deep_samples(visible_figures.pixels_of_file(cutout), _seed(name))
    path = os.path.join(directory, f"{name}-deep.png")
    with open(path, "wb") as f:
        f.write(png_16_bit_bytes(samples))
    return path, samples
