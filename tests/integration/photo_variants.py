"""The photographs of tests/fixtures/photos and two exposure mistakes made from
each: the flag thresholds are chosen on them (bench/threshold-evidence) and
checked against them (flag_thresholds_test.py), so both make the variants
here, the same way.

- darkened: every channel value v becomes v x 0.35, rounded half up;
- brightened: every channel value is multiplied by the smallest factor that
  leaves at least 20 % of the pixels white (red, green and blue all 255)
  once the products are rounded half up and clipped at 255.

Both are exact integer look-up tables applied to the decoded 8-bit RGB
pixels, and both are written as PNG, so that what vantrel-qc measures is
exactly the table's output and not a second JPEG encoding of it. Needs
Debian's python3-pil."""

import os

from PIL import Image, ImageChops

FIXTURE = os.path.join("tests", "fixtures", "photos")
DARKEN_PERCENT = 35
WHITE_PERCENT = 20
VARIANTS = ("darkened", "brightened")


def fixture_photos(source_dir):
    """(name without .jpg, path) of every fixture photograph, by name."""
    directory = os.path.join(source_dir, FIXTURE)
    return [(name[:-4], os.path.join(directory, name))
            for name in sorted(os.listdir(directory)) if name.endswith(".jpg")]


def darken_table():
    # v x 35 / 100 rounded half up, in integers: a float 0.35 is not exact.
    return [(v * DARKEN_PERCENT + 50) // 100 for v in range(256)]


def brighten_level(image):
    """The smallest level m such that the pixels whose darkest channel is at
    least m make up WHITE_PERCENT % of the image: scaling m to 255 whitens them."""
    red, green, blue = image.split()
    darkest = ImageChops.darker(ImageChops.darker(red, green), blue)
    return brighten_level_of(darkest.histogram(), image.width * image.height)


def brighten_level_of(counts, total):
    """brighten_level from the histogram of the darkest channel, whose counts
    (pixels, or weights) add up to total."""
    needed = -(-total * WHITE_PERCENT // 100)  # rounded up
    seen = 0
    for level in range(255, 0, -1):
        seen += counts[level]
        if seen >= needed:
            return level
    # Four in five pixels have a channel at 0, which no factor whitens.
    return 1


def brighten_table(level):
    """Multiplies by 254.5 / level, the smallest factor that rounds level up
    to 255 (never less than 1): round(v x 509 / (2 level)) = (509 v + level) // (2 level)."""
    if level >= 255:
        return list(range(256))
    return [min(255, (509 * v + level) // (2 * level)) for v in range(256)]


def write_variants(photo, directory, name):
    """Writes NAME-darkened.png and NAME-brightened.png of the photograph into
    directory; returns {variant: path}."""
    with Image.open(photo) as opened:
        image = opened.convert("RGB")
    tables = {
        "darkened": darken_table(),
        "brightened": brighten_table(brighten_level(image)),
    }
    paths = {}
    for variant in VARIANTS:
        path = os.path.join(directory, f"{name}-{variant}.png")
        image.point(tables[variant] * 3).save(path)
        paths[variant] = path
    return paths
