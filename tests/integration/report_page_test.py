"""report.html as a colourist uses it, in headless Chromium: an output tree of
real vantrel-qc runs on generated images of known exposure (dark, bright,
clipped to white, one channel clipped, crushed, transparent, plain frames),
problem reports, a failed job and images never run, summarised by
vantrel-report with a threshold of its own and a finishing command.

Some of the images get a qc.json of the second schema written over theirs
(the writer's own runs read the first): a 16-bit file in Adobe RGB with its
deep figures, a profile whose text is markup, quotes, a formula, marks that
turn the writing round and 4 KB long, a fully transparent image of no
visible pixel, a source of members of the wrong type, an 8-bit file without
a profile.

Checks that every card in view is painted (the screenshot's pixels show each
thumbnail's colour and each scope) at 1400 and 700 pixels wide, scrolled
through the page and with every filter; the badges and their channels; the
flags the page raises against the summary's and against the rules when a
threshold or the range moves; each card's source line and deep figures, the
hostile profile as text on one line; sorting by each key; the banner of an
incomplete batch; the table's first columns. Leaves report-page-1400.png and report-page-700.png
in SHOT_DIR for a person to look at.

Usage: report_page_test.py VANTREL_QC VANTREL_REPORT SHOT_DIR"""

import csv
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import imagegen  # noqa: E402
from headless_page import HeadlessPage, Pixels  # noqa: E402

QC = REPORT = SHOT_DIR = None
WIDTH, HEIGHT = 192, 108
COMMAND = "vantrel-batch '/srv/shots' '/srv/scopes' --update"
FLAGS = ["problem", "not-run", "underexposed", "overexposed", "highlights-clipped", "shadows-crushed",
         "out-of-range", "transparent", "not-srgb", "padded-depth"]
# The batch's thresholds: the defaults but one, which the page must say; the
# threshold given for out-of-range asks for video's range, which the
# defaults leave off.
DEFAULTS = {"underexposed-mean": 90, "underexposed-p99": 95, "overexposed-mean": 200, "overexposed-p01": 90,
            "highlights-clipped": 5, "shadows-crushed": 5, "out-of-range": 10, "transparent": 0, "range": "full"}
BATCH = dict(DEFAULTS, **{"out-of-range": 25, "range": "video"})
THRESHOLD_NAMES = [name for name in DEFAULTS if name != "range"]
QC_COLUMNS = ["luma_mean", "luma_p01", "luma_p99", "below_16_pct", "above_235_pct", "all_255_pct", "all_0_pct",
              "chroma_mean", "type"]
SCOPE_BACKGROUND = (30, 30, 32)


def label(flag):
    """A flag as the page names it."""
    return "not sRGB" if flag == "not-srgb" else flag.replace("-", " ")


def bands(*parts):
    """An image of horizontal bands, (rows, colour) from the top."""
    colours = [colour for rows, colour in parts for _ in range(rows)]
    return lambda x, y: colours[y]


def band_share(image, test):
    """The share in percent of an image's rows whose colour passes test."""
    rows = [image["pixel"](0, y) for y in range(HEIGHT)]
    return 100 * sum(1 for colour in rows if test(colour)) / HEIGHT


WHITE, BLACK = (255, 255, 255), (0, 0, 0)
# Each image with its pixels, the colour at its centre as its thumbnail
# shows it, and the flags and badges its pixels call for at BATCH.
IMAGES = {
    "dark.png": {"pixel": bands((108, (20, 30, 90))), "flags": ["underexposed"]},
    "bright.png": {"pixel": bands((108, (235, 225, 200))), "flags": ["overexposed"]},
    # All three channels clip together: no channel is named.
    "clipped white.png": {"pixel": bands((33, WHITE), (75, (200, 120, 40))),
                          "flags": ["highlights-clipped", "out-of-range"]},
    # Red clips in four times as many pixels as green and blue.
    "red clip.png": {"pixel": bands((11, WHITE), (33, (255, 0, 0)), (64, (40, 140, 150))),
                     "flags": ["highlights-clipped"], "channels": {"highlights-clipped": "R"}},
    # Red and green are at 0 in the black and the blue band, blue only in the black.
    "crushed.png": {"pixel": bands((22, BLACK), (27, (0, 0, 255)), (59, (128, 128, 128))),
                    "flags": ["shadows-crushed"], "channels": {"shadows-crushed": "R, G"}},
    "logo.png": {"pixel": lambda x, y: (230, 120, 40, 255 if (x - 96) ** 2 + (y - 54) ** 2 < 1600 else 0),
                 "alpha": True, "flags": ["transparent"]},
    "normal.bmp": {"pixel": lambda x, y: (60 + x // 2, 100, 160 - y // 2), "flags": []},
}
# Sources of the second schema, written over the qc.json of the image: its
# source, its deep figures, its visible pixels (all of them unless given).
HOSTILE_PROFILE = ('=HYPERLINK("http://x","y") <img src=x onerror=alert(1)> "quoted" \'single\' &amp; '
                   '\u202eleft to right\u200f \u2067isolated ' + "Wide Gamut " * 410)
SOURCES = {
    "deep.png": {"source": {"format": "png", "bits_per_channel": 16, "channels": "rgb",
                            "icc_profile": "Adobe RGB (1998)", "icc_srgb": False, "orientation": 1,
                            "effective_bits": 8},
                 "deep": {"bits": 16, "r": {"min": 10280, "max": 48830, "mean": 25000.5},
                          "g": {"min": 25700, "max": 25700, "mean": 25700},
                          "b": {"min": 12850, "max": 41120, "mean": 27000.25},
                          "luma": {"p01": 20000, "p50": 25000, "p99": 30000, "mean": 25123.45}},
                 "line": "PNG \u00b7 16-bit \u00b7 rgb \u00b7 Adobe RGB (1998) \u00b7 effective 8-bit",
                 "deep lines": [["16-bit RGB", "R 10280\u201348830 mean 25000.50 \u00b7 G 25700\u201325700 mean "
                                 "25700.00 \u00b7 B 12850\u201341120 mean 27000.25"],
                                ["16-bit luma", "p01 20000 \u00b7 p50 25000 \u00b7 p99 30000 \u00b7 mean 25123.45"]],
                 "columns": {"bits": "16", "channels": "rgb", "icc_profile": "Adobe RGB (1998)", "effective_bits": "8"}},
    "profile.png": {"source": {"format": "tiff", "bits_per_channel": 8, "channels": "rgb", "icc_profile": HOSTILE_PROFILE,
                               "icc_srgb": False, "orientation": 1, "effective_bits": 8},
                    "line": "TIFF \u00b7 8-bit \u00b7 rgb \u00b7 " + HOSTILE_PROFILE,
                    "columns": {"bits": "8", "channels": "rgb", "icc_profile": "'" + HOSTILE_PROFILE,
                                "effective_bits": "8"}},
    "clear.png": {"source": {"format": "png", "bits_per_channel": 8, "channels": "rgba", "icc_profile": None,
                             "icc_srgb": None, "orientation": 1, "effective_bits": 8},
                  "visible_pixels": 0,
                  "line": "PNG \u00b7 8-bit \u00b7 rgba \u00b7 no profile",
                  "columns": {"bits": "8", "channels": "rgba", "icc_profile": "", "effective_bits": "8",
                              "luma_mean": "", "below_16_pct": "", "all_255_pct": ""}},
    "odd.png": {"source": {"format": ["png"], "bits_per_channel": "16", "channels": 3, "icc_profile": {"text": "x"},
                           "icc_srgb": "false", "effective_bits": 8.5},
                "deep": "16-bit",
                "line": None,
                "columns": {"bits": "", "channels": "", "icc_profile": "", "effective_bits": ""}},
}
IMAGES.update({
    "deep.png": {"pixel": bands((108, (60, 110, 170))), "flags": ["not-srgb", "padded-depth"]},
    "profile.png": {"pixel": bands((108, (150, 110, 70))), "flags": ["not-srgb"]},
    # Nothing visible: its picture's figures are none, its alpha all there is.
    "clear.png": {"pixel": lambda x, y: (200, 60, 60, 0), "alpha": True, "flags": ["transparent"],
                  "centre": (128, 128, 128)},
    "odd.png": {"pixel": bands((108, (90, 150, 90))), "flags": []},
})
for _i in range(12):
    IMAGES[f"reel/frame {_i:02}.png"] = {
        "pixel": bands((108, ((40 + 37 * _i) % 200 + 30, (90 + 53 * _i) % 80 + 130, (160 + 71 * _i) % 170 + 40))),
        "flags": []}
for _image in IMAGES.values():
    _image.setdefault("centre", _image["pixel"](WIDTH // 2, HEIGHT // 2)[:3])
GIF = (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
       b"\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;")
# Files that cannot be measured: (bytes, status, what the card says of the file).
PROBLEMS = {
    "anim.png": (GIF, "UnsupportedOrMalformed", "gif under .png"),
    "empty.jpg": (b"", "UnsupportedOrMalformed", "empty file"),
    "notes.JPG": (b"shot list\n", "UnsupportedOrMalformed", "text under .jpg"),
    "big.png": (imagegen.png_without_pixels(64, 64), "UnsupportedOrMalformed", ""),
}
FAILED = ["lost.png"]             # its job wrote source.json and nothing else
NOT_RUN = ["later/a.png", "later/b.png"]


def build_tree(root):
    """The images below root/images, their outputs below root/out as a batch
    leaves them, and the summary; returns the output tree."""
    images, out = os.path.join(root, "images"), os.path.join(root, "out")
    files = {name: imagegen.png_bytes(WIDTH, HEIGHT, image["pixel"], alpha=image.get("alpha", False))
             for name, image in IMAGES.items() if name.endswith(".png")}
    files["normal.bmp"] = imagegen.bmp_bytes(WIDTH, HEIGHT, IMAGES["normal.bmp"]["pixel"])
    files.update({name: problem[0] for name, problem in PROBLEMS.items()})
    files.update({name: files["dark.png"] for name in FAILED + NOT_RUN})
    names = sorted(files)
    for name in names:
        os.makedirs(os.path.dirname(os.path.join(images, name)), exist_ok=True)
        with open(os.path.join(images, name), "wb") as f:
            f.write(files[name])
        if name in NOT_RUN:
            continue
        folder = os.path.join(out, name)
        os.makedirs(out, exist_ok=True)
        subprocess.run([REPORT, "prepare", out, name, images, name], check=True)
        if name not in FAILED:
            subprocess.run([QC, "--input", os.path.join(images, name), "--output", os.path.join(folder, "result.json"),
                            "--output-dir", folder], check=True)
        if name in SOURCES:
            write_second_schema(os.path.join(folder, "qc.json"), SOURCES[name])
    for listing in ("images.list", "outputs.list"):
        with open(os.path.join(out, listing), "wb") as f:
            f.write(b"".join(name.encode() + b"\0" for name in names))
    run = subprocess.run([REPORT, "summary", out, "--threshold", "out-of-range=25", "--command", COMMAND],
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise AssertionError(f"vantrel-report summary exited {run.returncode}: {run.stderr}")
    return out


def write_second_schema(path, given):
    """qc.json of schema 2 from the tool's own: its figures, with the source,
    the visible pixels and the deep figures given in place of its own."""
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    document.update(qc_schema=2, visible_pixels=given.get("visible_pixels", document["pixels"]), source=given["source"])
    document.pop("deep", None)
    if "deep" in given:
        document["deep"] = given["deep"]
    with open(path, "w", encoding="utf-8") as f:
        json.dump(document, f)


def quality_of(tree, name):
    with open(os.path.join(tree, name, "qc.json"), encoding="utf-8") as f:
        return json.load(f)


def whole(x):
    return x if isinstance(x, int) and not isinstance(x, bool) else None


def source_flags(source):
    """The flags of what the file is, as docs/batch.md states their rules."""
    source = source if isinstance(source, dict) else {}
    bits, effective = whole(source.get("bits_per_channel")), whole(source.get("effective_bits"))
    flags = ["not-srgb"] if source.get("icc_srgb") is False else []
    if source.get("channels") != "palette" and bits is not None and effective is not None and effective < bits:
        flags.append("padded-depth")
    return flags


def source_line(source):
    """A card's source line as docs/batch.md shows it: format, bits,
    channels, the profile or "no profile", the effective bits when fewer."""
    if not isinstance(source, dict):
        return None
    text = lambda key: source.get(key) if isinstance(source.get(key), str) else None  # noqa: E731
    bits, effective, profile = whole(source.get("bits_per_channel")), whole(source.get("effective_bits")), text("icc_profile")
    if (text("format"), bits, text("channels"), profile, effective) == (None,) * 5 \
            and not isinstance(source.get("icc_srgb"), bool):
        return None
    words = [w for w in (text("format") and text("format").upper(), bits is not None and f"{bits}-bit", text("channels"))
             if w]
    words.append("no profile" if profile is None else profile or "a profile without a name")
    if effective is not None and (bits is None or effective < bits):
        words.append(f"effective {effective}-bit")
    return " \u00b7 ".join(words)


def page_data(tree):
    with open(os.path.join(tree, "report.html"), encoding="utf-8") as f:
        text = f.read()
    start = text.index('<script type="application/json" id="vantrel-data">')
    start = text.index(">", start) + 1
    return json.loads(text[start:text.index("</script>", start)])


def rule_flags(figures, status, t):
    """The flags of one image by the rules of the summary."""
    if status == "not-run":
        return ["not-run"]
    if status != "ok":
        return ["problem"]

    def finite(name):
        x = figures.get(name)
        return x if isinstance(x, (int, float)) and not isinstance(x, bool) and abs(x) != float("inf") else None

    def below(name, limit):
        return finite(name) is not None and finite(name) < t[limit]

    def above(name, limit):
        return finite(name) is not None and finite(name) > t[limit]

    def whole(name):
        x = finite(name)
        return x if x is not None and x == int(x) else None

    flags = []
    if below("luma_mean", "underexposed-mean") and below("luma_p99", "underexposed-p99"):
        flags.append("underexposed")
    if above("luma_mean", "overexposed-mean") and above("luma_p01", "overexposed-p01"):
        flags.append("overexposed")
    if above("all_255_pct", "highlights-clipped"):
        flags.append("highlights-clipped")
    if above("all_0_pct", "shadows-crushed"):
        flags.append("shadows-crushed")
    if t["range"] == "video" and finite("below_16_pct") is not None and finite("above_235_pct") is not None \
            and finite("below_16_pct") + finite("above_235_pct") > t["out-of-range"]:
        flags.append("out-of-range")
    if above("alpha_pct", "transparent"):
        flags.append("transparent")
    if figures.get("icc_srgb") is False:
        flags.append("not-srgb")
    if figures.get("channels") != "palette" and whole("bits") is not None and whole("effective_bits") is not None \
            and whole("effective_bits") < whole("bits"):
        flags.append("padded-depth")
    return flags


# --- What the page shows, read through its DOM.
PAGE_FLAGS = """Object.fromEntries([...document.querySelectorAll('.card')].map(c =>
    [c.querySelector('h2').textContent, [...c.querySelectorAll('.badge')].map(b => b.dataset.flag)]))"""
CARD_ORDER = "[...document.querySelectorAll('.card')].map(c => c.querySelector('h2').textContent)"
SHOWN = "[...document.querySelectorAll('.card')].filter(c => !c.hidden).map(c => c.querySelector('h2').textContent)"


def set_box(page, element_id, checked):
    page.evaluate(f"""(() => {{ const e = document.getElementById({json.dumps(element_id)});
        e.checked = {json.dumps(checked)}; e.dispatchEvent(new Event('change')); }})()""")


def set_field(page, element_id, value, event="input"):
    page.evaluate(f"""(() => {{ const e = document.getElementById({json.dumps(element_id)});
        e.value = {json.dumps(value)}; e.dispatchEvent(new Event({json.dumps(event)})); }})()""")


def sort_cards(page, key, descending):
    page.evaluate(f"""(() => {{ const select = document.getElementById('sort'); select.value = {json.dumps(key)};
        select.dispatchEvent(new Event('change'));
        const direction = document.getElementById('sort-direction');
        if ((direction.getAttribute('aria-pressed') === 'true') !== {json.dumps(descending)}) direction.click(); }})()""")
    return page.evaluate(CARD_ORDER)


# No frame is waited for: the text of a card must be painted in the very
# frame after a change or a scroll, and its images once they are loaded and
# decoded. A page that paints a card or an image only on some later frame
# (content-visibility left to the browser, decoding="async") shows empty
# boxes to a screenshot taken then, and to a quick scroll; most of all when a
# script measures the page between the change and the frame, as this one
# does before each screenshot. The boxes are measured again after the
# screenshot, so that they are where that frame drew them.
IMAGES_IN_VIEW_LOADED = """(async () => {
  const top = document.querySelector('header').getBoundingClientRect().bottom, bottom = innerHeight;
  const images = [...document.images].filter(i => { const r = i.getBoundingClientRect();
                                                   return r.width > 0 && r.bottom > top && r.top < bottom; });
  await Promise.all(images.map(i => i.complete ? null : new Promise(r => { i.onload = r; i.onerror = r; })));
  await Promise.all(images.map(i => i.decode().catch(() => null)));
})()"""
# The cards in view that the browser skips drawing (content-visibility):
# asked in the same task as a change of filter, and in the frame of a
# scroll, after its scroll and animation-frame callbacks have run and before
# it paints, which is when a skipped card would go to the screen as an empty
# box.
SKIPPED_IN_VIEW = """[...document.querySelectorAll('.card')].filter(c => {
    const r = c.getBoundingClientRect(), top = document.querySelector('header').getBoundingClientRect().bottom;
    return !c.hidden && r.bottom > top && r.top < innerHeight
           && !c.querySelector('h2').checkVisibility({contentVisibilityAuto: true}); })
  .map(c => c.querySelector('h2').textContent)"""
# Each card in view, with the boxes to look at in the screenshot: those that
# lie wholly below the sticky header and above the bottom of the window.
REGIONS_IN_VIEW = """((images_too) => {
  const top = document.querySelector('header').getBoundingClientRect().bottom, bottom = innerHeight;
  const box = e => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom].map(Math.round); };
  const inView = e => { const r = e.getBoundingClientRect(); return r.width > 0 && r.top >= top && r.bottom <= bottom; };
  return [...document.querySelectorAll('.card')].filter(c => !c.hidden).map(c => {
    const regions = [];
    const add = (kind, e, extra) => {
      if (inView(e) && (images_too || kind === 'title' || kind === 'badge'))
        regions.push(Object.assign({kind: kind, box: box(e)}, extra || {})); };
    add('title', c.querySelector('h2'));
    c.querySelectorAll('.thumb').forEach(e => add('thumbnail', e));
    c.querySelectorAll('.scopes a').forEach(e => add('scope', e, {name: e.className}));
    c.querySelectorAll('.badge').forEach(e => add('badge', e, {colour: getComputedStyle(e).backgroundColor}));
    return {path: c.querySelector('h2').textContent, regions: regions,
            seen: c.getBoundingClientRect().bottom > top && c.getBoundingClientRect().top < bottom};
  });
})"""


def near(colour, wanted, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, wanted))


def region_faults(pixels, region, image):
    """Why a region of a card in the screenshot is not painted as it should
    be, or None."""
    left, top, right, bottom = region["box"]
    kind = region["kind"]
    if kind == "thumbnail":
        # The centre of the box is the centre of the picture, however it is
        # letterboxed.
        x, y = (left + right) // 2, (top + bottom) // 2
        block = pixels.region(x - 2, y - 2, x + 3, y + 3)
        mean = tuple(sum(c[i] for c in block) // len(block) for i in range(3))
        return None if near(mean, image["centre"], 14) else f"thumbnail shows {mean} for {image['centre']}"
    inner = pixels.region(left + 3, top + 3, right - 3, bottom - 3)
    if kind == "scope":
        background = sum(1 for c in inner if near(c, SCOPE_BACKGROUND, 4))
        bright = sum(1 for c in inner if max(c) >= 100)
        if background < len(inner) // 4 or bright < 3:
            return f"{region['name']} is not painted ({background} of {len(inner)} background, {bright} bright)"
        return None
    if kind == "badge":
        wanted = tuple(int(v) for v in re.findall(r"\d+", region["colour"])[:3])
        coloured = sum(1 for c in inner if near(c, wanted, 6))
        return None if coloured >= len(inner) // 3 else f"badge {wanted} covers {coloured} of {len(inner)}"
    text = sum(1 for c in inner if min(c) >= 150)
    return None if text >= 5 else "title not painted"


class ReportPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="vantrel-report-page-")
        cls.tree = build_tree(cls.temp.name)
        with open(os.path.join(cls.tree, "summary.jsonl"), encoding="utf-8") as f:
            cls.records = [json.loads(line) for line in f]
        cls.data = page_data(cls.tree)
        columns = cls.data["columns"]
        cls.figures = {image["v"][columns.index("path")]: dict(zip(columns, image["v"])) for image in cls.data["images"]}
        cls.url = pathlib.Path(cls.tree, "report.html").as_uri()
        cls.page = HeadlessPage(1400, 1000, timeout=280)

    @classmethod
    def tearDownClass(cls):
        cls.page.close()
        cls.temp.cleanup()

    def setUp(self):
        self.page.errors.clear()
        self.page.open(self.url)

    def tearDown(self):
        self.assertEqual(self.page.errors, [])

    def expected_flags(self):
        """The flags each image's pixels call for, and for those of the tool's
        own qc.json the flags of what its file is, by the document."""
        flags = {name: image["flags"] if name in SOURCES else
                 [f for f in FLAGS if f in image["flags"] + source_flags(quality_of(self.tree, name).get("source"))]
                 for name, image in IMAGES.items()}
        flags.update({name: ["problem"] for name in list(PROBLEMS) + FAILED})
        flags.update({name: ["not-run"] for name in NOT_RUN})
        return flags

    def test_flags_and_badges(self):
        self.maxDiff = None
        summary = {r["path"]: r["flags"].split(";") if r["flags"] else [] for r in self.records}
        self.assertEqual(summary, self.expected_flags())
        self.assertEqual(self.data["flags"], FLAGS)
        self.assertEqual(self.data["thresholds"], {name: BATCH[name] for name in THRESHOLD_NAMES})
        self.assertEqual((self.data["range"], self.data["defaultRange"]), (BATCH["range"], DEFAULTS["range"]))
        self.assertEqual(self.page.evaluate(PAGE_FLAGS), summary)

        badges = self.page.evaluate("""Object.fromEntries([...document.querySelectorAll('.card')].map(c =>
            [c.querySelector('h2').textContent, [...c.querySelectorAll('.badge')].map(b => [b.dataset.flag, b.textContent])]))""")
        shares = {
            "highlights-clipped": lambda image: band_share(image, lambda c: c == WHITE),
            "shadows-crushed": lambda image: band_share(image, lambda c: c == BLACK),
            "out-of-range": lambda image: band_share(image, lambda c: c == WHITE),
            "transparent": lambda image: 100 * sum(image["pixel"](x, y)[3] < 255 for x in range(WIDTH)
                                                   for y in range(HEIGHT)) / (WIDTH * HEIGHT),
        }
        for name, image in IMAGES.items():
            for flag, text in badges[name]:
                with self.subTest(image=name, flag=flag):
                    if flag not in shares:
                        source = SOURCES[name]["source"] if name in SOURCES else \
                            quality_of(self.tree, name).get("source", {})
                        self.assertEqual(text, {"not-srgb": "not sRGB",
                                                "padded-depth": f"padded depth {source.get('effective_bits')} of "
                                                                f"{source.get('bits_per_channel')} bits"}.get(flag, flag))
                        continue
                    match = re.fullmatch(r"([a-z ]+) (\d+\.\d+) %(?: \(([RGB](?:, [RGB])?)\))?", text)
                    self.assertIsNotNone(match, text)
                    self.assertEqual(match[1], flag.replace("-", " "))
                    self.assertAlmostEqual(float(match[2]), shares[flag](image), delta=0.051)
                    self.assertEqual(match[3], image.get("channels", {}).get(flag))

        # Cards of images that were not measured: a line of badges and the reason.
        lines = self.page.evaluate("""Object.fromEntries([...document.querySelectorAll('.card.compact')].map(c =>
            [c.querySelector('h2').textContent, [[...c.querySelectorAll('.badge')].map(b => b.textContent),
             (c.querySelector('.status') || {}).textContent || null, (c.querySelector('.note') || {}).textContent || '',
             c.querySelector('.reason').textContent, !!c.querySelector('img')]]))""")
        wanted = {name: [["problem"], status, note] for name, (_, status, note) in PROBLEMS.items()}
        wanted.update({name: [["problem"], "failed", ""] for name in FAILED})
        wanted.update({name: [["not run"], None, ""] for name in NOT_RUN})
        self.assertEqual({name: line[:3] for name, line in lines.items()}, wanted)
        reasons = {r["path"]: r["reason"] for r in self.records}
        for name, line in lines.items():
            self.assertEqual(line[3:], [reasons[name], False], name)

    def test_thresholds(self):
        note = self.page.evaluate("document.getElementById('threshold-note').textContent")
        for name in THRESHOLD_NAMES:
            self.assertIn(f"{name} {BATCH[name]}", note)
        self.assertIn("out-of-range 25 (default off)", note)
        self.assertEqual(note.count("default"), 1 + note.count("defaults"), note)

        # Each threshold moved so that some image's flags change, and a value
        # that is no number, which leaves the batch's. Clipped white's pixels
        # above 235 are 100 x 33 / 108 = 30.5555...%, 30.5556 % with four
        # decimals: a limit between the two tells whether the page compares
        # the share unrounded.
        cases = [("underexposed-mean", "20"), ("underexposed-p99", "30"), ("overexposed-mean", "150"),
                 ("overexposed-p01", "230"), ("highlights-clipped", "20"), ("shadows-crushed", "25"),
                 ("out-of-range", "10"), ("out-of-range", "30.55558"), ("transparent", "80"), ("transparent", "")]
        at_batch = {path: rule_flags(figures, figures["status"], BATCH) for path, figures in self.figures.items()}
        for name, value in cases:
            with self.subTest(threshold=name, value=value):
                self.page.evaluate("document.getElementById('threshold-reset').click()")
                set_field(self.page, "threshold-" + name, value)
                thresholds = dict(BATCH, **({name: float(value)} if value else {}))
                wanted = {path: rule_flags(figures, figures["status"], thresholds)
                          for path, figures in self.figures.items()}
                self.assertEqual(self.page.evaluate(PAGE_FLAGS), wanted)
                self.assertEqual(wanted != at_batch, bool(value))
                self.assertEqual(self.page.evaluate(f"document.getElementById('threshold-{name}').getAttribute('aria-invalid')"),
                                 "false" if value else "true")
                note = self.page.evaluate("document.getElementById('threshold-note').textContent")
                if value:
                    self.assertIn(f"{name} {value} (batch {BATCH[name]})", note)
                shown = self.page.evaluate("document.getElementById('shown').textContent")
                self.assertEqual(shown, f"{len(self.records)} / {len(self.records)} shown")
        self.page.evaluate("document.getElementById('threshold-reset').click()")
        self.assertEqual(self.page.evaluate(PAGE_FLAGS), at_batch)
        self.page.evaluate("document.getElementById('threshold-defaults').click()")
        self.assertEqual(self.page.evaluate(PAGE_FLAGS),
                         {path: rule_flags(figures, figures["status"], DEFAULTS) for path, figures in self.figures.items()})

    def test_range(self):
        """The box of video's range turns out-of-range on and off on the page,
        at the threshold its field holds, which waits disabled while off."""
        def state():
            return self.page.evaluate("""[document.getElementById('range-video').checked,
                document.getElementById('threshold-out-of-range').disabled,
                document.getElementById('threshold-note').textContent]""")

        def flags_at(thresholds):
            return {path: rule_flags(figures, figures["status"], thresholds) for path, figures in self.figures.items()}

        checked, disabled, note = state()
        self.assertEqual((checked, disabled), (True, False))
        full = dict(BATCH, range="full")
        self.assertNotEqual(flags_at(full), flags_at(BATCH), "some image is out of range at the batch's threshold")
        set_box(self.page, "range-video", False)
        checked, disabled, note = state()
        self.assertEqual((checked, disabled), (False, True))
        self.assertIn("out-of-range off (batch 25)", note)
        self.assertEqual(self.page.evaluate(PAGE_FLAGS), flags_at(full))
        self.assertNotIn("out-of-range", self.page.evaluate("[...document.querySelectorAll('#tally button')]"
                                                             ".filter(b => !b.hidden).map(b => b.dataset.filter)"))
        set_box(self.page, "range-video", True)
        set_field(self.page, "threshold-out-of-range", "1")
        self.assertEqual(self.page.evaluate(PAGE_FLAGS), flags_at(dict(BATCH, **{"out-of-range": 1})))
        self.page.evaluate("document.getElementById('threshold-defaults').click()")
        checked, disabled, note = state()
        self.assertEqual((checked, disabled), (False, True))
        self.assertIn("out-of-range off (batch 25)", note)
        self.page.evaluate("document.getElementById('threshold-reset').click()")
        self.assertEqual(state()[:2], [True, False])
        self.assertEqual(self.page.evaluate(PAGE_FLAGS), flags_at(BATCH))

    def test_source_lines_and_deep_figures(self):
        """Each card's source line and deep figures, the profile's text as
        text, on one line at either width; and the summary's columns."""
        self.addCleanup(self.set_width, 1400)
        with open(os.path.join(self.tree, "summary.csv"), encoding="utf-8", newline="") as f:
            rows = {row["path"]: row for row in csv.DictReader(f)}
        jsonl = {r["path"]: r for r in self.records}
        for name, given in SOURCES.items():
            for column, cell in given["columns"].items():
                self.assertEqual(rows[name][column], cell, (name, column))
            self.assertEqual(jsonl[name]["icc_profile"],
                             given["source"]["icc_profile"] if isinstance(given["source"]["icc_profile"], str) else None)
        for name in IMAGES:
            if name not in SOURCES:
                source = quality_of(self.tree, name).get("source", {})
                self.assertEqual([rows[name][c] for c in ("bits", "channels", "icc_profile", "effective_bits")],
                                 ["" if source.get(k) is None else str(source[k])
                                  for k in ("bits_per_channel", "channels", "icc_profile", "effective_bits")], name)
        for width in (1400, 700):
            self.set_width(width)
            self.page.open(self.url)
            shown = self.page.evaluate("""Object.fromEntries([...document.querySelectorAll('.card:not(.compact)')].map(c => {
                const line = c.querySelector('.figures .source dd'), bdi = line && line.querySelector('bdi');
                const style = line && getComputedStyle(line);
                return [c.querySelector('h2').textContent, {
                    line: line ? line.textContent : null, profile: bdi ? bdi.textContent : null,
                    children: line ? [...line.querySelectorAll('*')].map(e => e.tagName.toLowerCase()) : [],
                    lines: line ? Math.round(line.getBoundingClientRect().height / parseFloat(style.lineHeight)) : 0,
                    inside: line ? line.getBoundingClientRect().right <= c.getBoundingClientRect().right + 0.5 : true,
                    deep: [...c.querySelectorAll('.figures .deep')].map(d => [d.querySelector('dt').textContent,
                                                                            d.querySelector('dd').textContent])}];
            }))""")
            for name in IMAGES:
                with self.subTest(width=width, image=name):
                    card = shown[name]
                    given = SOURCES.get(name, {"line": source_line(quality_of(self.tree, name).get("source"))})
                    self.assertEqual(card["line"], given["line"])
                    self.assertEqual(card["deep"], given.get("deep lines", []))
                    if given["line"] is None:
                        continue
                    self.assertEqual(card["children"], ["bdi"], "the profile's text made no element")
                    self.assertEqual(card["lines"], 1)
                    self.assertTrue(card["inside"])
            self.assertEqual(shown["profile.png"]["profile"], HOSTILE_PROFILE)
            self.assertEqual(self.page.evaluate("document.querySelectorAll('img[src=x]').length"), 0)
            if width == 1400:
                self.page.evaluate("""document.querySelector('.card h2[title="deep.png"]').scrollIntoView()""")
                self.page.screenshot(os.path.join(SHOT_DIR, "report-page-sources.png"))

    def test_filter_and_counts(self):
        flags = {r["path"]: r["flags"].split(";") if r["flags"] else [] for r in self.records}
        for show in ["all", "flagged"] + FLAGS:
            with self.subTest(show=show):
                set_field(self.page, "filter", show, "change")
                wanted = [p for p, f in flags.items() if show == "all" or (f if show == "flagged" else show in f)]
                self.assertEqual(sorted(self.page.evaluate(SHOWN)), sorted(wanted))
                self.assertEqual(self.page.evaluate("document.getElementById('shown').textContent"),
                                 f"{len(wanted)} / {len(flags)} shown")
        tally = self.page.evaluate("[...document.querySelectorAll('#tally button')].filter(b => !b.hidden)"
                                   ".map(b => b.textContent)")
        counts = {flag: sum(flag in f for f in flags.values()) for flag in FLAGS}
        self.assertEqual(tally, [f"{n} {label(flag)}" for flag, n in counts.items() if n])
        self.assertTrue(counts["not-srgb"] and counts["padded-depth"])

    def test_sorting(self):
        order = [r["path"] for r in self.records]
        compact = {r["path"] for r in self.records if r["status"] != "ok"}
        flags = {r["path"]: r["flags"].split(";") if r["flags"] else [] for r in self.records}

        def number(name):
            return lambda path: self.figures[path][name]

        keys = {"list": order.index, "path": lambda path: path, "luma_mean": number("luma_mean"),
                "all_255_pct": number("all_255_pct"), "flag:flagged": lambda path: 0 if flags[path] else 1}
        keys.update({f"flag:{flag}": (lambda flag: lambda path: 0 if flag in flags[path] else 1)(flag) for flag in FLAGS})
        for key, of in keys.items():
            for descending in (False, True):
                with self.subTest(key=key, descending=descending):
                    # A stable sort, also in reverse: ties keep the list
                    # order in both directions. Images without the value
                    # come last, and the cards of images that were not
                    # measured stand in their own box before the others.
                    ranked = sorted((p for p in order if of(p) is not None), key=of, reverse=descending)
                    ranked += [p for p in order if of(p) is None]
                    wanted = [p for p in ranked if p in compact] + [p for p in ranked if p not in compact]
                    self.assertEqual(sort_cards(self.page, key, descending), wanted)
                    self.assertTrue(len({of(p) for p in order}) > 1, "the key divides the images")

    def test_incomplete_batch_banner(self):
        banner = self.page.evaluate("""(() => { const b = document.getElementById('incomplete');
            const code = document.getElementById('finish-command');
            return [b.hidden, b.textContent, code.textContent, getComputedStyle(code).userSelect,
                    code.getBoundingClientRect().height > 0]; })()""")
        self.assertEqual(banner[0], False)
        self.assertIn(f"{len(NOT_RUN)} images not run and {len(FAILED)} image failed", banner[1])
        self.assertEqual(banner[2], COMMAND)
        self.assertIn(banner[3], ("all", "text", "auto"))
        self.assertTrue(banner[4])

    def test_table(self):
        self.page.evaluate("document.getElementById('view-table').click()")
        head = self.page.evaluate("""[...document.querySelectorAll('#table-head th')].map(th =>
            [th.dataset.col, th.getBoundingClientRect().right <= innerWidth && th.getBoundingClientRect().left >= 0])""")
        names = [name for name, _ in head]
        first = ["path", "flags"] + QC_COLUMNS
        self.assertEqual(names[:len(first)], first)
        self.assertEqual(sorted(names), sorted(self.data["columns"]))
        self.assertEqual([name for name, visible in head[:len(first)] if not visible], [], "columns off screen at 1400 px")
        # Each cell stands under its heading.
        misplaced = self.page.evaluate("""(() => {
            const heads = [...document.querySelectorAll('#table-head th')].map(th => th.getBoundingClientRect());
            return [...document.querySelectorAll('#table-body tr')].flatMap(r => [...r.cells].map((c, i) => {
                const box = c.getBoundingClientRect();
                return Math.abs(box.left - heads[i].left) < 1 && Math.abs(box.right - heads[i].right) < 1
                       && box.height > 0 ? null : [r.cells[0].textContent, i]; })).filter(x => x); })()""")
        self.assertEqual(misplaced, [])
        rows = self.page.evaluate("""[...document.querySelectorAll('#table-body tr')].map(r =>
            Object.fromEntries([...r.cells].map((c, i) => [document.querySelectorAll('#table-head th')[i].dataset.col,
                                                           c.textContent])))""")
        self.assertEqual([r["path"] for r in rows], [r["path"] for r in self.records])
        for row, record in zip(rows, self.records):
            self.assertEqual(row["flags"], record["flags"])
            for name in row:
                if name.endswith("_pct"):
                    self.assertRegex(row[name], r"^(\d+\.\d{4})?$", name)
                    self.assertEqual(row[name], "" if record[name] is None else f"{record[name]:.4f}", name)

    def set_width(self, width):
        self.page.command("Emulation.setDeviceMetricsOverride",
                          {"width": width, "height": 1000, "deviceScaleFactor": 1, "mobile": False},
                          session=self.page.session)

    def test_every_card_in_view_is_painted(self):
        self.addCleanup(self.set_width, 1400)
        for width in (1400, 700):
            self.set_width(width)
            self.page.open(self.url)
            first = True
            for show in ["all", "flagged"] + FLAGS:
                with self.subTest(width=width, show=show):
                    self.page.evaluate("window.scrollTo(0, 0)")
                    skipped = self.page.evaluate(f"""(() => {{ const filter = document.getElementById('filter');
                        filter.value = {json.dumps(show)}; filter.dispatchEvent(new Event('change'));
                        return {SKIPPED_IN_VIEW}; }})()""")
                    self.assertEqual(skipped, [], "skipped just after the filter changed")
                    self.assertEqual(self.scroll_and_look(width, first), [])
                    first = False

    def scroll_and_look(self, width, keep_first):
        """Scrolls through the page from the top (where the filter was just
        set), in jumps from one end to the other, looks at every card in
        view at each stop, at once and again with its images loaded, and
        returns what is not painted, and the cards never looked at whole."""
        faults, looked = [], {}
        height = max(int(self.page.evaluate("document.documentElement.scrollHeight - innerHeight")), 0)
        step = int(self.page.evaluate("innerHeight - document.querySelector('header').getBoundingClientRect().bottom")) - 200
        stops = list(range(0, height, step)) + [height]
        stops = [stops[i // 2] if i % 2 == 0 else stops[-1 - i // 2] for i in range(len(stops))]
        for at, y in enumerate(stops):
            skipped = self.page.evaluate(f"""(async () => {{ window.scrollTo(0, {y});
                await new Promise(r => requestAnimationFrame(r)); return {SKIPPED_IN_VIEW}; }})()""")
            faults += [f"{path} at {y}: skipped in the frame of the scroll" for path in skipped]
            for images_too in (False, True):
                self.page.evaluate(IMAGES_IN_VIEW_LOADED if images_too else f"{REGIONS_IN_VIEW}(false).length")
                shot = os.path.join(SHOT_DIR, f"report-page-{width}.png") if keep_first and at == 0 and images_too else None
                pixels = Pixels(self.page.screenshot(shot))
                cards = self.page.evaluate(f"{REGIONS_IN_VIEW}({json.dumps(images_too)})")
                for card in filter(lambda card: card["seen"], cards):
                    kinds = looked.setdefault(card["path"], set())
                    for region in card["regions"]:
                        fault = region_faults(pixels, region, IMAGES.get(card["path"]))
                        if fault:
                            faults.append(f"{card['path']} at {y}{'' if images_too else ' at once'}: {fault}")
                        kinds.add(region["kind"] + region.get("name", ""))
        expected = self.expected_flags()
        for path, kinds in looked.items():
            need = {"title"} | ({"badge"} if expected[path] else set())
            if path in IMAGES:
                need |= {"thumbnail", "scopehistogram", "scopewaveform", "scopevectorscope"}
            if not need <= kinds:
                faults.append(f"{path} was never wholly in view: {sorted(need - kinds)}")
        shown = self.page.evaluate(SHOWN)
        if sorted(looked) != sorted(shown):
            faults.append(f"cards never in view: {sorted(set(shown) - set(looked))}")
        return faults


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    QC, REPORT, SHOT_DIR = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
