"""report.html of a batch too large for one page, in headless Chromium: an
output tree of 4,503 images in nested folders, each a hard link of a few
real documents (vantrel-qc on images of known exposure, a problem report, a
failed job, images never run), some with hostile names, summarised by
vantrel-report.

Checks the pages report-pages/NNNN.html (2000 cards each, in list order, the
last one the rest), their bars and the top page: both open with no console
error and paint their cards' pictures; every link of the top page leads to
a file that exists and, for a card, to a card of that id on that page, which
the page brings into view; the pages' links to each other and to the
images' files resolve; names from the tree stay text; a later summary of
fewer images removes the pages it no longer has. Leaves
report-top-page.png and report-slice-page.png in SHOT_DIR for a person to
look at.

Usage: report_pages_test.py VANTREL_QC VANTREL_REPORT SHOT_DIR"""

import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import imagegen  # noqa: E402
from headless_page import HeadlessPage  # noqa: E402

QC = REPORT = SHOT_DIR = None
PAGE_CARDS = 2000
WIDTH, HEIGHT = 160, 90


def flat(colour, alpha=None):
    return lambda x, y: colour if alpha is None else colour + ((alpha if x < WIDTH // 2 else 255),)


# The pool: each kind of image once, measured by the real tools.
POOL = {
    "normal": imagegen.png_bytes(WIDTH, HEIGHT, lambda x, y: (60 + x // 2, 100, 160 - y)),
    "dark": imagegen.png_bytes(WIDTH, HEIGHT, flat((20, 24, 40))),
    "darker": imagegen.png_bytes(WIDTH, HEIGHT, flat((8, 10, 14))),
    "bright": imagegen.png_bytes(WIDTH, HEIGHT, flat((236, 230, 224))),
    "white": imagegen.png_bytes(WIDTH, HEIGHT, lambda x, y: (255, 255, 255) if y < 40 else (120, 90, 60)),
    "transparent": imagegen.png_bytes(WIDTH, HEIGHT, flat((200, 120, 40), alpha=0), alpha=True),
    "problem": b"not a picture\n",
}
# Which pool entry each of twenty consecutive images gets; "failed" leaves
# source.json alone, "not-run" no directory.
PATTERN = ["normal"] * 11 + ["dark", "darker", "bright", "white", "transparent", "problem", "failed", "not-run",
                             "normal"]
# Folder and file names that are markup, script, a template slot or the
# pages' own placeholder if they were ever taken as anything but text.
HOSTILE_FOLDER = "<img src=x onerror=alert(1)>"
HOSTILE_NAMES = [HOSTILE_FOLDER + "/a.png", "</script><script>window.pwned=1</script>.png",
                 "{{DATA}} <!--pages-->?<!--/pages-->.png", "x\u2028y & \"z\".png"]


def image_names(count):
    """count image names, sorted by bytes as a batch lists them: folders of
    a few hundred images, some nested two deep, and the hostile names."""
    names = list(HOSTILE_NAMES)
    i = 0
    while len(names) < count:
        folder = f"day {i // 1500 + 1}/cam {'ABC'[i // 500 % 3]}"
        if i // 500 % 3 == 2:
            folder += f"/roll {i // 100 % 5}"
        names.append(f"{folder}/shot {i:05}.png")
        i += 1
    return sorted(names, key=lambda n: n.encode())


def build_tree(root, count):
    """An output tree of count images; returns it with the pool entry of
    each name (list order)."""
    out, pool, images = os.path.join(root, "out"), os.path.join(root, "pool"), os.path.join(root, "images")
    os.makedirs(pool)
    os.makedirs(images)
    # Each kind's folder in the pool is named as a batch names it, after its image.
    for kind, data in dict(POOL, failed=POOL["normal"]).items():
        with open(os.path.join(images, kind + ".png"), "wb") as f:
            f.write(data)
        subprocess.run([REPORT, "prepare", pool, kind + ".png", images, kind + ".png"], check=True)
        if kind == "failed":
            continue
        folder = os.path.join(pool, kind + ".png")
        subprocess.run([QC, "--input", os.path.join(images, kind + ".png"), "--output",
                        os.path.join(folder, "result.json"), "--output-dir", folder], check=True)

    names = image_names(count)
    os.makedirs(out)
    with open(os.path.join(out, "images.list"), "wb") as f:
        f.write(b"".join(n.encode() + b"\0" for n in names))
    subprocess.run([REPORT, "names", out], check=True)
    with open(os.path.join(out, "outputs.list"), "rb") as f:
        outputs = [n.decode() for n in f.read().split(b"\0")[:-1]]
    kinds = []
    for i, output in enumerate(outputs):
        kind = PATTERN[i % len(PATTERN)]
        kinds.append(kind)
        if kind == "not-run":
            continue
        folder = os.path.join(out, output)
        os.makedirs(folder)
        for file in os.listdir(os.path.join(pool, kind + ".png")):
            os.link(os.path.join(pool, kind + ".png", file), os.path.join(folder, file))
    return out, outputs, kinds


def summarise(tree):
    run = subprocess.run([REPORT, "summary", tree, "--command", "vantrel-batch /in /out --update"],
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise AssertionError(f"vantrel-report summary exited {run.returncode}: {run.stderr}")


def local_target(page_path, link):
    """The file and fragment a relative link of a page leads to."""
    parts = urllib.parse.urlsplit(link)
    if parts.scheme or parts.netloc:
        raise AssertionError(f"a link out of the tree: {link}")
    path = page_path if not parts.path else os.path.normpath(
        os.path.join(os.path.dirname(page_path), urllib.parse.unquote(parts.path)))
    return path, urllib.parse.unquote(parts.fragment)


LINKS = "[...document.querySelectorAll('a[href]')].map(a => a.getAttribute('href'))"
SOURCES = "[...document.querySelectorAll('img[src]')].map(i => i.getAttribute('src'))"
# The cards in list order (those of images not measured stand in a box of
# their own above the others).
CARDS = "[...document.querySelectorAll('article.card')].sort((a, b) => a.dataset.index - b.dataset.index)"
CARD_IDS = CARDS + ".map(c => c.id)"
CARD_PATHS = CARDS + ".map(c => c.querySelector('h2').textContent)"
# Every picture of a card that lies in view, loaded and decoded; how many
# are and how many failed.
PICTURES_IN_VIEW = """(async () => {
  const shown = [...document.querySelectorAll('article img')].filter(i => {
      const r = i.getBoundingClientRect(); return r.width > 0 && r.bottom > 0 && r.top < innerHeight; });
  await Promise.all(shown.map(i => i.complete ? null : new Promise(r => { i.onload = r; i.onerror = r; })));
  await Promise.all(shown.map(i => i.decode().catch(() => null)));
  return [shown.length, shown.filter(i => !i.naturalWidth).map(i => i.getAttribute('src'))];
})()"""


class ReportPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="vantrel-report-pages-")
        cls.count = 4503
        cls.tree, cls.outputs, cls.kinds = build_tree(cls.temp.name, cls.count)
        pages = os.path.join(cls.tree, "report-pages")
        os.makedirs(pages)
        # What an earlier summary of more images, and the user, left there.
        for name in ("0004.html", "0017.html", "notes.txt", "12.html"):
            with open(os.path.join(pages, name), "w") as f:
                f.write("left")
        summarise(cls.tree)
        cls.page = HeadlessPage(1400, 1000, timeout=280)

    @classmethod
    def tearDownClass(cls):
        cls.page.close()
        cls.temp.cleanup()

    def setUp(self):
        self.page.errors.clear()

    def tearDown(self):
        self.assertEqual(self.page.errors, [])

    def open(self, path, fragment=""):
        self.page.open(pathlib.Path(path).as_uri() + fragment)

    def page_file(self, number):
        return os.path.join(self.tree, "report-pages", f"{number:04}.html")

    def test_pages_hold_the_list_in_order(self):
        self.assertEqual(sorted(os.listdir(os.path.join(self.tree, "report-pages"))),
                         ["0001.html", "0002.html", "0003.html", "12.html", "notes.txt"])
        for number, first, last in ((1, 0, 2000), (2, 2000, 4000), (3, 4000, self.count)):
            with self.subTest(page=number):
                self.open(self.page_file(number))
                if number == 1:
                    self.page.screenshot(os.path.join(SHOT_DIR, "report-slice-page-top.png"))
                self.assertEqual(self.page.evaluate(CARD_PATHS), self.outputs[first:last])
                self.assertEqual(self.page.evaluate(CARD_IDS), [f"image-{n}" for n in range(first + 1, last + 1)])
                bar = self.page.evaluate("document.querySelector('nav.pages').textContent")
                self.assertIn(f"page {number} of 3, images {first + 1}\u2013{last}", bar)
                self.assertEqual(self.page.evaluate("window.pwned"), None)
                # Names from the tree are the cards' text, as they are.
                for name in HOSTILE_NAMES:
                    n = self.outputs.index(name) + 1
                    if first < n <= last:
                        self.assertEqual(self.page.evaluate(
                            f"document.getElementById('image-{n}').querySelector('h2').textContent"), name)
                rel = self.page.evaluate("[...document.querySelectorAll('nav.pages a')].map(a => [a.rel, a.getAttribute('href')])")
                wanted = [["", "../report.html"]]
                if number > 1:
                    wanted.append(["prev", f"{number - 1:04}.html"])
                if number < 3:
                    wanted.append(["next", f"{number + 1:04}.html"])
                self.assertEqual(rel, wanted)
                for link in self.page.evaluate(LINKS) + self.page.evaluate(SOURCES):
                    target, _ = local_target(self.page_file(number), link)
                    self.assertTrue(os.path.exists(target), link)
        # The pictures of a page are the images' own files, one folder up.
        self.open(self.page_file(1))
        sources = self.page.evaluate(SOURCES)
        self.assertTrue(sources)
        self.assertTrue(all(s.startswith("../") for s in sources), sources[:3])

    def test_top_page(self):
        top = os.path.join(self.tree, "report.html")
        self.open(top)
        shown, broken = self.page.evaluate(PICTURES_IN_VIEW)
        self.page.screenshot(os.path.join(SHOT_DIR, "report-top-page.png"))
        self.assertGreater(shown, 0)
        self.assertEqual(broken, [])
        self.assertEqual(self.page.evaluate("window.pwned"), None)
        counts = self.page.evaluate("document.getElementById('counts').textContent")
        self.assertIn("4\u2009503 images", counts)
        self.assertIn("3 pages", counts)

        # The worst of each flag: the worst kind only, and of images as bad
        # (hard links of one document), the first in list order.
        worst = self.page.evaluate("""Object.fromEntries([...document.querySelectorAll('#worst h3')].map(h =>
            [h.id, [...h.nextElementSibling.querySelectorAll('h4 a')].map(a => a.textContent)]))""")
        kind_of = dict(zip(self.outputs, self.kinds))
        for section, kind in (("flag-underexposed", "darker"), ("flag-overexposed", "bright"),
                              ("flag-highlights-clipped", "white"), ("flag-transparent", "transparent")):
            with self.subTest(section=section):
                self.assertEqual(len(worst[section]), 24)
                self.assertEqual({kind_of[path] for path in worst[section]}, {kind})
                first = [path for path in self.outputs if kind_of[path] == kind][:24]
                self.assertEqual(worst[section], first)

        # The folder table holds the hostile folder's name as text.
        folders = self.page.evaluate("[...document.querySelectorAll('#folder-body td.path')].map(t => t.title)")
        self.assertIn(HOSTILE_FOLDER, folders)
        self.assertIn("day 1/cam C/roll 0", folders)

        # Every link: a file that exists, and for a card, one of those its
        # page holds (test_pages_hold_the_list_in_order sees their ids).
        pages = set()
        for link in self.page.evaluate(LINKS) + self.page.evaluate(SOURCES):
            target, fragment = local_target(top, link)
            self.assertTrue(os.path.exists(target), link)
            if target == top:
                self.assertTrue(fragment == "" or self.page.evaluate(f"!!document.getElementById({json.dumps(fragment)})"),
                                link)
                continue
            if target.endswith(".html"):
                pages.add(target)
                match = re.fullmatch(r"image-(\d+)", fragment)
                if fragment:
                    self.assertIsNotNone(match, link)
                    self.assertEqual(self.page_file((int(match[1]) - 1) // PAGE_CARDS + 1), target, link)
        self.assertEqual(pages, {self.page_file(n) for n in (1, 2, 3)})

    def test_card_link_brings_the_card_into_view(self):
        n = 3456  # on page 2
        self.open(self.page_file(2), f"#image-{n}")
        shown, broken = self.page.evaluate(PICTURES_IN_VIEW)
        self.page.screenshot(os.path.join(SHOT_DIR, "report-slice-page.png"))
        box = self.page.evaluate(f"""(() => {{ const c = document.getElementById('image-{n}');
            const r = c.getBoundingClientRect(); return [r.top, r.bottom, innerHeight, c.classList.contains('target'),
            c.querySelector('h2').textContent]; }})()""")
        self.assertGreaterEqual(box[0], self.page.evaluate("document.querySelector('header').getBoundingClientRect().bottom"))
        self.assertLessEqual(box[1], box[2])
        self.assertTrue(box[3])
        self.assertEqual(box[4], self.outputs[n - 1])
        self.assertGreater(shown, 0)
        self.assertEqual(broken, [])

    def test_hostile_names_stay_text(self):
        html = pathlib.Path(self.page_file(1)).read_text(encoding="utf-8")
        self.assertNotIn(HOSTILE_FOLDER, html)
        self.assertNotIn("<!--pages-->", html)
        top = pathlib.Path(self.tree, "report.html").read_text(encoding="utf-8")
        self.assertNotIn(HOSTILE_FOLDER, top)
        self.assertNotIn("</script><script>window", top)

    def test_zz_fewer_images_leave_one_page(self):
        # Runs last: the tree shrinks to one page.
        with open(os.path.join(self.tree, "images.list"), "rb") as f:
            names = f.read().split(b"\0")[:-1]
        with open(os.path.join(self.tree, "images.list"), "wb") as f:
            f.write(b"".join(n + b"\0" for n in names[:PAGE_CARDS]))
        summarise(self.tree)
        self.assertEqual(sorted(os.listdir(os.path.join(self.tree, "report-pages"))), ["12.html", "notes.txt"])
        self.open(os.path.join(self.tree, "report.html"))
        self.assertEqual(self.page.evaluate(CARD_PATHS), self.outputs[:PAGE_CARDS])
        self.assertIsNone(self.page.evaluate("document.querySelector('nav.pages')"))


if __name__ == "__main__":
    QC, REPORT, SHOT_DIR = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main()
