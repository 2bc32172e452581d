"""Output trees of hostile result documents and names for vantrel-report, and
the checks that its summary files must pass whatever the documents hold:
summary.csv reads as CSV with one cell per column and no cell that a
spreadsheet would evaluate, summary.jsonl is one JSON object a line with the
names as they are, and report.html holds no element or attribute that its
template did not put there, neither as written (html.parser) nor after its
script ran in headless Chromium, where no injected script may run.

Run as a program it fuzzes: python3 hostile_reports.py VANTREL_REPORT
SOURCE_DIR (--documents N | --seconds S) [--seed N] [--keep DIR]. It prints
the figures (trees, documents, findings, time) and exits 1 on a finding."""

import argparse
import csv
import html.parser
import io
import json
import math
import os
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch_analyse_test import COLUMNS, MEASUREMENTS, output_name  # noqa: E402
from headless_page import HeadlessPage  # noqa: E402

# What makes a spreadsheet read a cell as a formula, full-width forms included.
FORMULA_STARTS = tuple("=+-@\t\r\n\uff1d\uff0b\uff0d\uff20")
NUMBER = re.compile(r"-?\d+(\.\d+)?(e[+-]?\d+)?")

MARKUP = ["<img src=x onerror=alert(1)>", '"><svg onload=alert(2)>', "'><script>alert(3)</script>",
          "</script><script>alert(4)</script>", "<!--", "-->", "<![CDATA[", "]]>", "&lt;b&gt;", "&amp;",
          "<iframe srcdoc='<script>alert(5)</script>'>", "<a href=javascript:alert(6)>x</a>",
          "javascript:alert(7)", "<style>*{display:none}</style>", "{{DATA}}", "<template><img src=x onerror=alert(8)>"]
FORMULAS = ['=HYPERLINK("http://x","y")', "+1+1", "-2+3", "@SUM(A1)", "\t=1", "\r=1", "\n=1",
            "\uff1d1+1", "\uff0b1", "\uff0d1", "\uff20x", "=cmd|' /C calc'!A0"]
ODD_TEXT = ["", " ", "NaN", "Infinity", "-Infinity", "1e999", "0x10", "-0", "12", "ok", "failed", "null",
            "__proto__", "constructor", "toString", "\u2028", "\u2029", "\u202e\u2066rtl", "\u200f", "\ufeff",
            "a\"b'c`d", "line\nbreak", "tab\there", "back\\slash", "\x01\x1f", "\U0001f600", "x" * 3000]
TEXTS = MARKUP + FORMULAS + ODD_TEXT
NUMBERS = [0, 1, -1, 255, -0.0, 0.5, 1e308, -1e308, 2 ** 53 + 1, 2 ** 63, -(2 ** 63), 1e-320, 123456789012345678901234567890]
ROWS = MEASUREMENTS + ["Status", "Reason", "RGB Histogram", "Waveform", "Vectorscope", "Histogram Y Scale",
                       "Vantrel Analysis Convention"]
SCOPE_ROWS = ["RGB Histogram", "Waveform", "Vectorscope"]


def hostile_text(rng):
    text = rng.choice(TEXTS)
    return text if rng.random() < 0.7 else text + rng.choice(TEXTS)


def hostile_value(rng, depth=0):
    """Any JSON value: text, numbers, booleans, null, nested objects and arrays."""
    kind = rng.randrange(10 if depth < 4 else 6)
    if kind < 3:
        return hostile_text(rng)
    if kind < 5:
        return rng.choice(NUMBERS) if rng.random() < 0.6 else rng.uniform(-1e6, 1e6)
    if kind == 5:
        return rng.choice([True, False, None])
    if kind < 8:
        return [hostile_value(rng, depth + 1) for _ in range(rng.randrange(4))]
    return {hostile_text(rng): hostile_value(rng, depth + 1) for _ in range(rng.randrange(4))}


def scope_value(rng):
    if rng.random() < 0.5:
        return {"type": "image", "value": rng.choice([hostile_text(rng), "waveform.png", "../x.png", ".."])}
    return {"type": rng.choice(["image", hostile_text(rng)]), "value": hostile_value(rng)}


def rows_of_measurement(rng):
    rows = []
    for name in ROWS:
        if name in ("Status", "Reason") and rng.random() < 0.9:
            continue
        if rng.random() < 0.1:
            continue  # a missing row
        if name in SCOPE_ROWS:
            value = scope_value(rng)
        elif name in MEASUREMENTS and rng.random() < 0.4:
            value = rng.randrange(0, 10 ** rng.randrange(1, 8))
        else:
            value = hostile_value(rng)
        rows.append({name: value})
    for _ in range(rng.randrange(3)):
        rows.append({rng.choice(ROWS + [hostile_text(rng)]): hostile_value(rng)})  # unknown or repeated rows
    rng.shuffle(rows)
    return rows


def document_bytes(rng):
    """A result document: mostly JSON of the tool's shape with hostile
    rows, sometimes a problem report, sometimes broken."""
    kind = rng.randrange(20)
    if kind < 13:
        rows = rows_of_measurement(rng)
    elif kind < 16:
        rows = [{"Status": hostile_value(rng) if rng.random() < 0.5 else hostile_text(rng)},
                {"Reason": hostile_value(rng) if rng.random() < 0.5 else hostile_text(rng)}]
    elif kind == 16:
        nested = "[" * rng.choice([100, 1100, 5000]) + "1" + "]" * rng.choice([0, 1, 5000])
        return ('{"data": {"Vantrel": {"value": [{"Width": %s}]}}}' % nested).encode()
    elif kind == 17:
        whole = json.dumps({"data": {"Vantrel": {"value": rows_of_measurement(rng)}}}).encode()
        return whole[: rng.randrange(len(whole))]
    elif kind == 18:
        return rng.choice([b"", b"\xff\xfe\x00", b"{\"data\": {\"Vantrel\": {\"value\": [{\"Width\": \"\xe9\xff<b>\"}]}}}",
                           b"[1,2]", b"null", b"{\"data\": 5}", b"{\"data\": {\"Vantrel\": {\"value\": [1, [2], {}]}}}",
                           b"{\"data\": {\"Vantrel\": {\"value\": [{\"Width\": NaN}]}}}",
                           b"{\"data\": {\"Vantrel\": {\"value\": [{\"Width\": 1e400}]}}}"])
    else:
        rows = [{"Width": 1, "Height": 1}]  # a row with two names
    document = {"data": {"Vantrel": {"value": rows}}, "result_schema": 1}
    return json.dumps(document, ensure_ascii=rng.random() < 0.5).encode("utf-8", "surrogatepass")


def either(rng, good):
    """The value the tool writes, or half the time any other."""
    return good if rng.random() < 0.5 else hostile_value(rng)


def quality_bytes(rng):
    """A qc.json of the second schema whose members the summary and the page
    read are each the tool's kind of value or any other: the counts and the
    visible pixels, the source (its profile's text hostile), the deep figures."""
    figure = lambda: either(rng, rng.randrange(0, 256))  # noqa: E731
    source = {"format": either(rng, "png"), "bits_per_channel": either(rng, rng.choice([1, 8, 16, 32])),
              "channels": either(rng, rng.choice(["rgb", "rgba", "palette"])),
              "icc_profile": either(rng, hostile_text(rng)), "icc_srgb": either(rng, rng.choice([True, False, None])),
              "orientation": either(rng, 1), "effective_bits": either(rng, rng.choice([1, 8, 12, 16]))}
    deep = {"bits": either(rng, 16), "luma": either(rng, {"p01": figure(), "p50": figure(), "p99": figure(),
                                                          "mean": figure()})}
    deep.update({c: either(rng, {"min": figure(), "max": figure(), "mean": figure()}) for c in "rgb"})
    document = {"qc_schema": either(rng, 2), "pixels": either(rng, 4), "visible_pixels": either(rng, rng.choice([0, 4])),
                "source": either(rng, source),
                "luma": {"mean": figure(), "p01": figure(), "p99": figure(), "below_16": figure(), "above_235": figure()},
                "all_channels_255": figure(), "all_channels_0": figure(), "chroma": either(rng, {"mean": 0.25})}
    if rng.random() < 0.5:
        document["deep"] = either(rng, deep)
    return json.dumps(document, ensure_ascii=rng.random() < 0.5).encode("utf-8", "surrogatepass")


def hostile_segment(rng):
    """One path segment: hostile text, sometimes with bytes that are not
    UTF-8, never empty, '.', '..' or with '/' or NUL, short enough for any
    file system once escaped."""
    while True:
        text = hostile_text(rng).replace("/", "\u2215").replace("\0", "")[:40]
        raw = text.encode("utf-8", "surrogatepass")
        if rng.random() < 0.15:
            raw += rng.choice([b"\xe9", b"\xff", b"\xc3", b"%41\xe9"])
        raw += rng.choice([b".png", b".JPG", b".tif", b""])
        if raw not in (b"", b".", b"..") and len(raw) < 80:
            return raw


def hostile_names(rng, count):
    names, outputs = [], set()
    while len(names) < count:
        raw = b"/".join(hostile_segment(rng) for _ in range(rng.choice([1, 1, 1, 2, 3])))
        name = output_name(os.fsdecode(raw))
        # Two images in one directory make the helper refuse the tree, and a
        # name whose directory is another image's document cannot be made.
        if name in outputs or any(name.startswith(o + "/") or o.startswith(name + "/") for o in outputs):
            continue
        outputs.add(name)
        names.append(raw)
    return names


def write_tree(root, rng, count):
    """An output tree of count images: images.list and a document (or none)
    for each. Returns the list of (image path bytes, output name)."""
    names = hostile_names(rng, count)
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "images.list"), "wb") as f:
        f.write(b"".join(name + b"\0" for name in names))
    images = []
    for raw in names:
        name = output_name(os.fsdecode(raw))
        folder = os.path.join(root, name)
        os.makedirs(folder, exist_ok=True)
        if rng.random() < 0.95:
            with open(os.path.join(folder, "result.json"), "wb") as f:
                f.write(document_bytes(rng))
        if rng.random() < 0.5:
            with open(os.path.join(folder, "qc.json"), "wb") as f:
                f.write(quality_bytes(rng))
        images.append((raw, name))
    return images


def run_report(report, root):
    return subprocess.run([report, "summary", root], capture_output=True, timeout=300)


# --- the checks; each returns a list of findings, empty when all holds ---

def reject_constant(text):
    raise ValueError(f"{text} is no JSON")


def check_jsonl(data, names):
    findings = []
    lines = data.split(b"\n")
    if lines[-1] != b"" or len(lines) - 1 != len(names):
        return [f"summary.jsonl has {len(lines) - 1} lines for {len(names)} images"]
    records = []
    for number, line in enumerate(lines[:-1], 1):
        try:
            record = json.loads(line.decode("utf-8"), parse_constant=reject_constant)
        except ValueError as error:
            findings.append(f"summary.jsonl line {number}: {error}")
            continue
        if not isinstance(record, dict) or list(record) != COLUMNS:
            findings.append(f"summary.jsonl line {number} is not an object of the columns")
        elif record["path"] != names[number - 1]:
            findings.append(f"summary.jsonl line {number}: path {record['path']!r} for {names[number - 1]!r}")
        records.append(record)
    return findings or records


def expected_cell(value):
    if value is None or isinstance(value, (dict, list)):
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, str):
        return "'" + value if value.startswith(FORMULA_STARTS) else value
    return None  # a number: compared by value


def check_csv(data, records):
    findings = []
    try:
        rows = list(csv.reader(io.StringIO(data.decode("utf-8"), newline=""), strict=True))
    except (UnicodeDecodeError, csv.Error) as error:
        return [f"summary.csv does not parse: {error}"]
    if not rows or rows[0] != COLUMNS or len(rows) - 1 != len(records):
        return [f"summary.csv: header or {len(rows) - 1} records for {len(records)} images"]
    for number, (row, record) in enumerate(zip(rows[1:], records), 1):
        if len(row) != len(COLUMNS):
            findings.append(f"summary.csv record {number} has {len(row)} cells")
            continue
        for column, cell in zip(COLUMNS, row):
            if cell.startswith(FORMULA_STARTS) and not NUMBER.fullmatch(cell):
                findings.append(f"summary.csv record {number} {column}: {cell[:60]!r} would be evaluated")
            want = expected_cell(record[column])
            if want is None:
                if not NUMBER.fullmatch(cell) or not math.isclose(float(cell), record[column], rel_tol=1e-15):
                    findings.append(f"summary.csv record {number} {column}: {cell!r} for {record[column]!r}")
            elif cell != want:
                findings.append(f"summary.csv record {number} {column}: {cell[:60]!r} for {want[:60]!r}")
    return findings


class StartTags(html.parser.HTMLParser):
    """The start tags of a document with their attributes, and the text of
    its script elements."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags, self.scripts, self._in_script = [], [], False

    def handle_starttag(self, tag, attrs):
        self.tags.append((tag, tuple(attrs)))
        self._in_script = tag == "script"
        if self._in_script:
            self.scripts.append("")

    def handle_startendtag(self, tag, attrs):
        self.tags.append((tag, tuple(attrs)))

    def handle_endtag(self, tag):
        self._in_script = False

    def handle_data(self, data):
        if self._in_script:
            self.scripts[-1] += data

    def handle_comment(self, data):
        self.tags.append(("<!--", (data,)))


def parse_html(text):
    parser = StartTags()
    parser.feed(text)
    parser.close()
    return parser


def check_static_html(page, template, names):
    """report.html parsed as HTML has exactly the template's elements, and
    its data element holds JSON with one image per name."""
    parsed = parse_html(page.decode("utf-8"))
    empty = parse_html(template.replace("{{DATA}}", ""))
    if parsed.tags != empty.tags:
        extra = [t for t in parsed.tags if t not in empty.tags]
        return [f"report.html holds elements its template does not: {extra[:3]!r}"]
    try:
        data = json.loads(parsed.scripts[0], parse_constant=reject_constant)
    except ValueError as error:
        return [f"the page data is not JSON: {error}"]
    paths = [image["v"][0] for image in data["images"]]
    return [] if paths == names else ["the page data does not name the images in list order"]


# Elements and attributes the page's script makes; with those of the template
# they are all that may be in the page after it ran.
SCRIPT_MADE = {
    "article": {"class", "data-index"}, "h2": {"title"}, "div": {"class", "title"}, "a": {"class", "href", "title"},
    "img": {"loading", "width", "height", "alt", "src"}, "dl": {"class"}, "dt": set(), "dd": set(),
    "span": {"class", "title", "data-flag"}, "bdi": set(), "tr": {"data-index"}, "td": {"class", "title"},
    "th": {"scope", "tabindex", "data-col", "class", "aria-sort"},
}
# Set by the page's own script on elements of the template.
SCRIPT_SET = {"hidden", "aria-pressed", "aria-invalid", "class", "disabled"}
# Replaces what an injected script would call, before any script of the page runs.
TRAP = """window.__injected = [];
['alert', 'confirm', 'prompt', 'print', 'open'].forEach(function (name) {
  window[name] = function () { window.__injected.push(name + ': ' + Array.prototype.join.call(arguments, ' ')); };
});"""
# The cards stand in two boxes (measured images and the others), each in list
# order; by their data-index they are in list order.
DOM = """(async () => {
  const cards = [...document.querySelectorAll('.card')].sort((a, b) => a.dataset.index - b.dataset.index)
                  .map(c => [c.querySelector('h2').textContent, c.querySelector('h2').title, c.dataset.index]);
  let failure = null;
  try {
    document.getElementById('view-table').click();
    for (const field of document.querySelectorAll('input[data-threshold]')) {
      field.value = '0';
      field.dispatchEvent(new Event('input'));
    }
    document.querySelector('th[data-col=width]').click();
    document.getElementById('filter').value = 'flagged';
    document.getElementById('filter').dispatchEvent(new Event('change'));
    document.getElementById('sort').value = 'flag:flagged';
    document.getElementById('sort').dispatchEvent(new Event('change'));
    document.getElementById('view-cards').click();
  } catch (e) {
    failure = String(e);
  }
  await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
  await Promise.all([...document.images].filter(i => i.loading !== 'lazy').map(i => i.decode().catch(() => null)));
  return {injected: window.__injected, failure: failure, cards: cards,
          elements: [...document.querySelectorAll('*')].map(e => [e.tagName.toLowerCase(),
                      [...e.attributes].map(a => [a.name, a.value])]),
          rows: document.querySelectorAll('#table-body tr').length};
})()"""


def allowed_attributes(template):
    allowed = {tag: set(names) for tag, names in SCRIPT_MADE.items()}
    for tag, attrs in parse_html(template).tags:
        allowed.setdefault(tag, set()).update(name for name, _ in attrs)
    for names in allowed.values():
        names.update(SCRIPT_SET)
    return allowed


def check_dom(page, url, template, names):
    """Opens the page and checks the DOM its script built."""
    page.errors.clear()
    page.open(url)
    dom = page.evaluate(DOM)
    findings = [f"injected script ran: {call[:80]}" for call in dom["injected"]]
    if dom["failure"]:
        findings.append(f"the page cannot be used: {dom['failure']}")
    findings += [e for e in page.errors if e.startswith(("exception", "console"))]
    allowed = allowed_attributes(template)
    for tag, attrs in dom["elements"]:
        for name, value in attrs:
            if tag not in allowed or name not in allowed[tag]:
                findings.append(f"element <{tag} {name}={value[:40]!r}> did not come from the page")
            elif name in ("href", "src") and re.match(r"\s*(javascript|data|vbscript):", value, re.I):
                findings.append(f"<{tag} {name}={value[:40]!r}>")
    if dom["cards"] != [[name, name, str(i)] for i, name in enumerate(names)]:
        findings.append("the cards do not show the image names as text, in list order")
    if dom["rows"] != len(names):
        findings.append(f"the table holds {dom['rows']} rows for {len(names)} images")
    return findings


def check_tree(report, root, template, page=None):
    """Runs the helper on an output tree and checks what it wrote."""
    with open(os.path.join(root, "images.list"), "rb") as f:
        names = [output_name(os.fsdecode(n)) for n in f.read().split(b"\0") if n]
    run = run_report(report, root)
    if run.returncode != 0:
        return [f"vantrel-report exited {run.returncode}: {run.stderr.decode(errors='replace')}"]
    files = {}
    for name in ("summary.csv", "summary.jsonl", "report.html"):
        with open(os.path.join(root, name), "rb") as f:
            files[name] = f.read()
    records = check_jsonl(files["summary.jsonl"], names)
    if records and isinstance(records[0], str):
        return records
    findings = check_csv(files["summary.csv"], records) + check_static_html(files["report.html"], template, names)
    if page is not None:
        findings += check_dom(page, pathlib.Path(root, "report.html").as_uri(), template, names)
    return findings


def fuzz(report, source, documents=None, seconds=None, seed=None, keep=None):
    """Trees of hostile documents until the count or the time is reached;
    returns (trees, documents, findings), keeping the trees with findings
    below keep."""
    seed = random.randrange(1 << 32) if seed is None else seed
    rng = random.Random(seed)
    with open(os.path.join(source, "report", "report_page.html"), encoding="utf-8") as f:
        template = f.read()
    start = time.monotonic()
    trees = done = 0
    findings = []
    with tempfile.TemporaryDirectory(prefix="vantrel-report-fuzz-") as temp, HeadlessPage(1200, 900, timeout=(seconds or 0) + 900) as page:
        page.command("Page.addScriptToEvaluateOnNewDocument", {"source": TRAP}, session=page.session)
        while (documents is None or done < documents) and (seconds is None or time.monotonic() - start < seconds):
            root = os.path.join(temp, f"tree{trees}")
            count = rng.randrange(1, 40)
            write_tree(root, rng, count)
            found = check_tree(report, root, template, page)
            trees += 1
            done += count
            if found:
                findings.append((seed, trees, found))
                if keep:
                    shutil.copytree(root, os.path.join(keep, f"seed{seed}-tree{trees}"), symlinks=True)
            shutil.rmtree(root)
    return {"seed": seed, "trees": trees, "documents": done, "findings": findings,
            "seconds": round(time.monotonic() - start, 1)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("report")
    parser.add_argument("source")
    parser.add_argument("--documents", type=int)
    parser.add_argument("--seconds", type=float)
    parser.add_argument("--seed", type=int)
    parser.add_argument("--keep")
    arguments = parser.parse_args()
    if arguments.documents is None and arguments.seconds is None:
        parser.error("give --documents or --seconds")
    result = fuzz(os.path.abspath(arguments.report), arguments.source, arguments.documents, arguments.seconds,
                  arguments.seed, arguments.keep)
    for seed, tree, found in result["findings"]:
        # One finding of each kind: the text before its first colon.
        kinds = {}
        for finding in found:
            kinds.setdefault(re.sub(r"\d+", "N", finding.split(":")[0]), finding)
        print(f"seed {seed} tree {tree}: {len(found)} findings", *(f[:160] for f in kinds.values()), sep="\n  ")
    print(f"seed {result['seed']}: {result['trees']} trees, {result['documents']} documents, "
          f"{len(result['findings'])} trees with findings, {result['seconds']} s")
    sys.exit(1 if result["findings"] else 0)


if __name__ == "__main__":
    main()
