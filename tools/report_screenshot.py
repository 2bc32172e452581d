"""Draws docs/images/batch-report.png: report.html of a small batch (the
sample chart and generated frames, broken ones among them) in headless
Chromium. scripts/make-doc-images runs it.

Usage: report_screenshot.py SOURCE_DIR BUILD_DIR OUTPUT_PNG"""

import os
import pathlib
import subprocess
import sys
import tempfile

source, build, picture = (os.path.abspath(a) for a in sys.argv[1:4])
sys.path.insert(0, os.path.join(source, "tests", "integration"))
import imagegen  # noqa: E402
from headless_page import HeadlessPage  # noqa: E402


def frame(width, height, level, spread):
    """A frame of the given mean level whose values spread around it, so
    that bright ones clip and dark ones crush."""
    def pixel(x, y):
        v = level + spread * ((x * 7 + y * 3) % 64 - 32) // 32
        return (max(0, min(255, v + 20)), max(0, min(255, v)), max(0, min(255, v - 25)))
    return imagegen.png_bytes(width, height, pixel)


with tempfile.TemporaryDirectory() as work:
    shots = os.path.join(work, "shots")
    os.makedirs(os.path.join(shots, "reel 1"))
    os.makedirs(os.path.join(shots, "stills"))
    with open(os.path.join(source, "samples", "chart.png"), "rb") as f:
        chart = f.read()
    files = {
        "chart.png": chart,
        "reel 1/frame 001.png": frame(320, 180, 120, 60),
        "reel 1/frame 002.png": frame(320, 180, 215, 90),
        "reel 1/frame 003.png": frame(320, 180, 30, 60),
        "stills/logo.png": imagegen.png_bytes(64, 64, lambda x, y: (230, 120, 40, 255 if (x - 32) ** 2 + (y - 32) ** 2 < 700 else 0), alpha=True),
        "stills/notes.png": b"not an image\n",
    }
    for name, content in files.items():
        with open(os.path.join(shots, name), "wb") as f:
            f.write(content)
    scopes = os.path.join(work, "scopes")
    environment = dict(os.environ, VANTREL=os.path.join(build, "vantrel-qc"),
                       VANTREL_REPORT=os.path.join(build, "report", "vantrel-report"))
    subprocess.run([os.path.join(source, "scripts", "batch-analyse"), shots, scopes], env=environment,
                   check=True, stdin=subprocess.DEVNULL, timeout=300)
    with HeadlessPage(1280, 860, timeout=120) as page:
        page.open(pathlib.Path(scopes, "report.html").as_uri())
        page.evaluate("Promise.all([...document.images].map(i => { i.loading = 'eager'; return i.decode().catch(() => null); }))")
        page.screenshot(picture)
        if page.errors:
            sys.exit("report.html reported errors: " + "; ".join(page.errors))
