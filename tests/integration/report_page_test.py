"""report.html as a colourist uses it, in headless Chromium: an output tree of
real vantrel-qc runs on generated images of known exposure (dark, bright,
clipped to white, one channel clipped, crushed, transparent, plain frames),
problem reports, a failed job and images never run, summarised by
vantrel-report with a threshold of its own and a finishing command.

Checks that every card in view is painted (the screenshot's pixels show each
thumbnail's colour and each scope) at 1400 and 700 pixels wide, scrolled
through the page and with every filter; the badges and their channels; the
flags the page raises against the summary's and against the rules when a
threshold moves; sorting by each key; the banner of an incomplete batch; the
table's first columns. Leaves report-page-1400.png and report-page-700.png
in SHOT_DIR for a person to look at.

Usage: report_page_test.py VANTREL_QC VANTREL_REPORT SHOT_DIR"""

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
         "out-of-range", "transparent"]
# The batch's thresholds: the defaults but one, which the page must say.
DEFAULTS = {"underexposed-mean": 90, "underexposed-p99": 110, "overexposed-mean": 200, "overexposed-p01": 90,
            "highlights-clipped": 5, "shadows-crushed": 5, "out-of-range": 10, "transparent": 0}
BATCH = dict(DEFAULTS, **{"out-of-range": 25})
QC_COLUMNS = ["luma_mean", "luma_p01", "luma_p99", "below_16_pct", "above_235_pct", "all_255_pct", "all_0_pct",
              "chroma_mean", "type"]
SCOPE_BACKGROUND = (30, 30, 32)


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
for _i in range(12):
    IMAGES[f"reel/frame {_i:02}.png"] = {
        "pixel": bands((108, ((40 + 37 * _i) % 200 + 30, (90 + 53 * _i) % 80 + 130, (160 + 71 * _i) % 170 + 40))),
        "flags": []}
for _image in IMAGES.values():
    _image["centre"] = _image["pixel"](WIDTH // 2, HEIGHT // 2)[:3]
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
    for listing in ("images.list", "outputs.list"):
        with open(os.path.join(out, listing), "wb") as f:
            f.write(b"".join(name.encode() + b"\0" for name in names))
    run = subprocess.run([REPORT, "summary", out, "--threshold", "out-of-range=25", "--command", COMMAND],
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise AssertionError(f"vantrel-report summary exited {run.returncode}: {run.stderr}")
    return out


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

    flags = []
    if below("luma_mean", "underexposed-mean") and below("luma_p99", "underexposed-p99"):
        flags.append("underexposed")
    if above("luma_mean", "overexposed-mean") and above("luma_p01", "overexposed-p01"):
        flags.append("overexposed")
    if above("all_255_pct", "highlights-clipped"):
        flags.append("highlights-clipped")
    if above("all_0_pct", "shadows-crushed"):
        flags.append("shadows-crushed")
    if finite("below_16_pct") is not None and finite("above_235_pct") is not None \
            and finite("below_16_pct") + finite("above_235_pct") > t["out-of-range"]:
        flags.append("out-of-range")
    if above("alpha_pct", "transparent"):
        flags.append("transparent")
    return flags


# --- What the page shows, read through its DOM.
PAGE_FLAGS = """Object.fromEntries([...document.querySelectorAll('.card')].map(c =>
    [c.querySelector('h2').textContent, [...c.querySelectorAll('.badge')].map(b => b.dataset.flag)]))"""
CARD_ORDER = "[...document.querySelectorAll('.card')].map(c => c.querySelector('h2').textContent)"
SHOWN = "[...document.querySelectorAll('.card')].filter(c => !c.hidden).map(c => c.querySelector('h2').textContent)"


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
        """The flags each image's pixels call for."""
        flags = {name: image["flags"] for name, image in IMAGES.items()}
        flags.update({name: ["problem"] for name in list(PROBLEMS) + FAILED})
        flags.update({name: ["not-run"] for name in NOT_RUN})
        return flags

    def test_flags_and_badges(self):
        self.maxDiff = None
        summary = {r["path"]: r["flags"].split(";") if r["flags"] else [] for r in self.records}
        self.assertEqual(summary, self.expected_flags())
        self.assertEqual(self.data["flags"], FLAGS)
        self.assertEqual(self.data["thresholds"], BATCH)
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
                        self.assertEqual(text, flag)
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
        for name, value in BATCH.items():
            self.assertIn(f"{name} {value}", note)
        self.assertIn("out-of-range 25 (default 10)", note)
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
        self.assertEqual(tally, [f"{n} {flag.replace('-', ' ')}" for flag, n in counts.items() if n])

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
