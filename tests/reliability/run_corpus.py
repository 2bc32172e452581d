#!/usr/bin/env python3
"""Runs Vantrel over a corpus written by make_corpus.py and checks every run.

    run_corpus.py --tool PATH --corpus DIR [--sample N] [--jobs 2] [--time-limit S]

Each file is analysed into a fresh output directory with all scopes. A run
passes when:
  - the tool exits 0 within the time limit, killed by no signal, and prints
    nothing on standard output or standard error;
  - the result document parses as JSON and has the document's shape: exactly
    "data" and "result_schema" (1), data {"Vantrel": {"value": [rows]}},
    each row an object with exactly one member;
  - the rows are either exactly "Status" and "Reason" with a known code and
    message, or a whole measurement (every row in order, Width x Height =
    Pixels within the budget, counts within Pixels, means within 0..255);
  - a measurement's scope images are there and are complete PNG files of
    their fixed sizes (every chunk's CRC checked, the pixel data inflated);
    a problem report leaves none (a passed deadline may leave the images of
    the stages it finished);
  - nothing else is in the output directory: no temporary, no stray file;
  - the input file and the corpus directory are unchanged;
  - the manifest's expectation for the file holds (see make_corpus.py).

--sample N picks about N files spread over every category, the same ones on
every run. Prints a summary of outcomes per category; exits 1 when any run
fails.
"""

import argparse
import collections
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

PIXEL_BUDGET = 100_000_000
SCOPE_IMAGES = {"rgb-histogram.png": (768, 256), "waveform.png": (768, 256), "vectorscope.png": (560, 560)}
MEASUREMENT_ROWS = ["Width", "Height", "Pixels", "Mean R", "Mean G", "Mean B", "Alpha Pixels", "Clipped R",
                    "Clipped G", "Clipped B", "Shadow R", "Shadow G", "Shadow B", "Histogram Y Scale",
                    "RGB Histogram", "Waveform", "Vectorscope", "Vantrel Analysis Convention"]
ARTIFACT_ROWS = {"RGB Histogram": "rgb-histogram.png", "Waveform": "waveform.png",
                 "Vectorscope": "vectorscope.png"}
DEADLINE_REASON = ("the analysis exceeded the internal deadline (20000 ms) and was abandoned; "
                   "no statistics are reported")
REASONS = {
    "ReadError": [re.compile(r"the input does not exist or is not a regular file")],
    "UnsupportedOrMalformed": [re.compile(r"'[^']*' is not a supported image extension"),
                               re.compile(r"the file cannot be decoded as an image"),
                               re.compile(r"the image reports no usable dimensions"),
                               re.compile(r"the file could not be decoded into an image")],
    "QueryError": [re.compile(r"the image has (\d+) pixels, which exceeds the 100 million pixel budget"),
                   re.compile(re.escape(DEADLINE_REASON))],
}
BUDGET_REASON = REASONS["QueryError"][0]


def png_problem(path, expected_size):
    """None when the file is a complete PNG of expected_size, else what is wrong."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return "no PNG signature"
    i = 8
    kinds = []
    idat = b""
    width = height = depth = colour = interlace = None
    while i < len(data):
        if i + 12 > len(data):
            return "a chunk is cut short"
        length = struct.unpack(">I", data[i:i + 4])[0]
        kind = data[i + 4:i + 8]
        payload = data[i + 8:i + 8 + length]
        if len(payload) != length or i + 12 + length > len(data):
            return "chunk %r is cut short" % kind
        crc = struct.unpack(">I", data[i + 8 + length:i + 12 + length])[0]
        if zlib.crc32(kind + payload) & 0xFFFFFFFF != crc:
            return "chunk %r has a wrong CRC" % kind
        kinds.append(kind)
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", payload)
        elif kind == b"IDAT":
            idat += payload
        i += 12 + length
    if not kinds or kinds[0] != b"IHDR" or kinds[-1] != b"IEND":
        return "chunks out of order: %r" % kinds
    if (width, height) != expected_size:
        return "size %dx%d, expected %dx%d" % (width, height, *expected_size)
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    if channels is None or interlace != 0:
        return "unexpected colour type %r or interlace %r" % (colour, interlace)
    try:
        pixels = zlib.decompress(idat)
    except zlib.error as error:
        return "pixel data does not inflate: %s" % error
    row = 1 + (width * channels * depth + 7) // 8
    if len(pixels) != row * height:
        return "pixel data holds %d bytes, expected %d" % (len(pixels), row * height)
    return None


def document_problems(document, out_dir, entries):
    """Checks the parsed document against the rules; returns (problems, outcome)."""
    problems = []
    if not isinstance(document, dict) or set(document) != {"data", "result_schema"}:
        return ["top level is not exactly data and result_schema"], "malformed"
    if document["result_schema"] != 1 or isinstance(document["result_schema"], bool):
        problems.append("result_schema is %r" % document["result_schema"])
    data = document["data"]
    if not isinstance(data, dict) or set(data) != {"Vantrel"} or not isinstance(data["Vantrel"], dict) \
            or set(data["Vantrel"]) != {"value"} or not isinstance(data["Vantrel"]["value"], list):
        return problems + ["data is not {Vantrel: {value: [rows]}}"], "malformed"
    rows = data["Vantrel"]["value"]
    for row in rows:
        if not isinstance(row, dict) or len(row) != 1:
            return problems + ["a row is not an object with one member: %r" % (row,)], "malformed"
    names = [next(iter(row)) for row in rows]
    values = {next(iter(row)): next(iter(row.values())) for row in rows}
    scope_files = entries - {"result.json"}

    if names == ["Status", "Reason"]:
        status, reason = values["Status"], values["Reason"]
        patterns = REASONS.get(status) if isinstance(status, str) else None
        if not patterns:
            return problems + ["unknown status %r" % (status,)], "malformed"
        if not isinstance(reason, str) or not any(p.fullmatch(reason) for p in patterns):
            return problems + ["reason %r does not belong to %s" % (reason, status)], "malformed"
        if scope_files and reason != DEADLINE_REASON:
            problems.append("a problem report left scope images: %s" % sorted(scope_files))
        outcome = "%s: %s" % (status, re.sub(r"\d{2,}", "N", reason))
        return problems, outcome

    if names != MEASUREMENT_ROWS:
        return problems + ["rows are %r" % names], "malformed"
    width, height, pixels = values["Width"], values["Height"], values["Pixels"]
    if not all(isinstance(v, int) and not isinstance(v, bool) for v in (width, height, pixels)):
        problems.append("Width, Height or Pixels is not an integer")
    elif not (width > 0 and height > 0 and width * height == pixels <= PIXEL_BUDGET):
        problems.append("Width %r x Height %r does not give Pixels %r within the budget" % (width, height, pixels))
    else:
        for name in ("Alpha Pixels", "Clipped R", "Clipped G", "Clipped B", "Shadow R", "Shadow G", "Shadow B"):
            if not isinstance(values[name], int) or not 0 <= values[name] <= pixels:
                problems.append("%s is %r" % (name, values[name]))
        for name in ("Mean R", "Mean G", "Mean B"):
            if not isinstance(values[name], (int, float)) or not 0 <= values[name] <= 255:
                problems.append("%s is %r" % (name, values[name]))
    if values["Histogram Y Scale"] != "log1p":
        problems.append("Histogram Y Scale is %r" % values["Histogram Y Scale"])
    for row, file_name in ARTIFACT_ROWS.items():
        if values[row] != {"type": "image", "value": file_name}:
            problems.append("%s is %r" % (row, values[row]))
    for file_name, size in SCOPE_IMAGES.items():
        if file_name not in scope_files:
            problems.append("%s is missing" % file_name)
            continue
        problem = png_problem(os.path.join(out_dir, file_name), size)
        if problem:
            problems.append("%s: %s" % (file_name, problem))
    return problems, "measurement"


def expectation_problems(expect, outcome, document):
    if expect == "any":
        return []
    if expect == "measure":
        return [] if outcome == "measurement" else ["expected a measurement, got %s" % outcome]
    if outcome == "measurement":
        return ["expected a problem report (%s), got a measurement" % expect]
    if expect == "problem":
        return []
    if expect.startswith("over-budget:"):
        reason = document["data"]["Vantrel"]["value"][1]["Reason"]
        match = BUDGET_REASON.fullmatch(reason)
        if match and match.group(1) != expect.split(":", 1)[1]:
            return ["budget report names %s pixels, the header states %s" % (match.group(1), expect)]
        return []
    return ["unknown expectation %r" % expect]


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def run_one(tool, path, expect, work, time_limit):
    out_dir = tempfile.mkdtemp(dir=work)
    try:
        before = sha256_of(path)
        started = time.monotonic()
        try:
            result = subprocess.run([tool, "--input", path, "--output", os.path.join(out_dir, "result"),
                                     "--output-dir", out_dir], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, timeout=time_limit)
        except subprocess.TimeoutExpired:
            return ["no exit within %d s" % time_limit], "hung", time.monotonic() - started
        elapsed = time.monotonic() - started
        problems = []
        if result.returncode != 0:
            problems.append("exit status %d" % result.returncode if result.returncode > 0
                            else "killed by signal %d" % -result.returncode)
        if result.stdout or result.stderr:
            problems.append("printed %r" % (result.stdout + result.stderr)[:200])
        if sha256_of(path) != before:
            problems.append("the input file changed")
        entries = set(os.listdir(out_dir))
        stray = entries - {"result.json"} - set(SCOPE_IMAGES)
        if stray:
            problems.append("stray files: %s" % sorted(stray))
        if "result.json" not in entries:
            return problems + ["no result document"], "no document", elapsed
        try:
            with open(os.path.join(out_dir, "result.json"), "rb") as f:
                document = json.loads(f.read().decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as error:
            return problems + ["the document does not parse: %s" % error], "malformed", elapsed
        shape, outcome = document_problems(document, out_dir, entries)
        problems += shape
        if outcome != "malformed":
            problems += expectation_problems(expect, outcome, document)
        return problems, outcome, elapsed
    finally:
        shutil.rmtree(out_dir, ignore_errors=True)


def read_manifest(corpus):
    with open(os.path.join(corpus, "manifest.tsv"), encoding="utf-8") as f:
        lines = f.read().splitlines()[1:]
    return [tuple(line.split("\t")) for line in lines]


def sample_of(rows, size):
    """About size rows, every category represented, evenly spread within each."""
    by_category = collections.defaultdict(list)
    for row in rows:
        by_category[row[1]].append(row)
    chosen = []
    for category in sorted(by_category):
        members = by_category[category]
        share = max(min(len(members), 4), round(size * len(members) / len(rows)))
        share = min(share, len(members))
        step = len(members) / share
        chosen += [members[int(i * step)] for i in range(share)]
    return chosen


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--corpus", required=True, help="the directory make_corpus.py wrote")
    parser.add_argument("--sample", type=int, default=0, help="run about this many files (0: all)")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--time-limit", type=float, default=60.0,
                        help="seconds a run may take: the 20 s deadline plus decoding")
    arguments = parser.parse_args()

    rows = read_manifest(arguments.corpus)
    if arguments.sample:
        rows = sample_of(rows, arguments.sample)
    files = os.path.join(arguments.corpus, "files")
    listing = sorted(os.listdir(files))
    environment_work = tempfile.mkdtemp(prefix="vantrel-corpus-")

    outcomes = collections.defaultdict(collections.Counter)
    failures = []
    times = []
    started = time.monotonic()
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=arguments.jobs) as pool:
            futures = {pool.submit(run_one, arguments.tool, os.path.join(files, row[0]), row[2], environment_work,
                                   arguments.time_limit): row for row in rows}
            for future in concurrent.futures.as_completed(futures):
                name, category, expect, description = futures[future]
                problems, outcome, elapsed = future.result()
                outcomes[category][outcome] += 1
                times.append((elapsed, name))
                if problems:
                    failures.append((name, description, problems))
    finally:
        shutil.rmtree(environment_work, ignore_errors=True)
    if sorted(os.listdir(files)) != listing:
        failures.append(("(corpus)", "the corpus directory", ["files appeared or vanished beside the inputs"]))

    times.sort(reverse=True)
    print("%d files in %.0f s; median run %.2f s; slowest:" % (len(rows), time.monotonic() - started,
                                                                times[len(times) // 2][0] if times else 0))
    for elapsed, name in times[:5]:
        print("  %6.1f s  %s" % (elapsed, name))
    for category in sorted(outcomes):
        print("  %-15s %s" % (category, ", ".join("%s %d" % (o, n) for o, n in sorted(outcomes[category].items()))))
    total = collections.Counter()
    for counter in outcomes.values():
        total.update(counter)
    print("outcomes:")
    for outcome, count in total.most_common():
        print("  %5d  %s" % (count, outcome))
    for name, description, problems in sorted(failures):
        print("FAILED %s (%s): %s" % (name, description, "; ".join(problems)))
    print("%d passed, %d failed" % (len(rows) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
