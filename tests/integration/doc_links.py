"""Finds the relative links and images of Markdown files that lead nowhere.

Usage: doc_links.py ROOT [FILE...]

Reads every *.md below ROOT, or the FILEs given (relative to ROOT), and
prints FILE:LINE: TARGET for each relative link, image or reference
definition whose target, less its #anchor, is not a file or directory
inside ROOT; exits 1 when there is one. Targets with a scheme (https:,
mailto:) and bare anchors are not followed. scripts/test-package runs it on
the installed /usr/share/doc/vantrel, doc_links_test.py on the source tree."""

import os
import re
import sys
import urllib.parse

FENCE = re.compile(r"^ {0,3}(```|~~~)")
# A code span ends in its paragraph: a stray backtick must not hide the rest
# of the file.
CODE_SPAN = re.compile(r"(`+)(?:(?!\n[ \t]*\n).)+?(?<!`)\1(?!`)", re.S)
COMMENT = re.compile(r"<!--.*?-->", re.S)
# [text](target "title") and ![alt](target); the text may hold one level of
# brackets and run over lines, the target may be <written in angle brackets>.
# Matched from every opening bracket, so that an image inside a link's text
# is found as well as the link.
INLINE = re.compile(
    r"(?<!\\)(?=\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*(<[^<>\n]*>|[^\s()<>]*(?:\([^\s()]*\)[^\s()]*)*)"
    r"(?:\s+(?:\"[^\"]*\"|'[^']*'|\([^()]*\)))?\s*\))")
REFERENCE = re.compile(r"^ {0,3}\[[^\]\n]+\]:[ \t]*(<[^<>\n]*>|\S+)", re.M)
HTML = re.compile(r"<(?:a|img)\b[^>]*?\b(?:href|src)\s*=\s*(\"[^\"]*\"|'[^']*'|[^\s>]+)", re.I)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def blank(match):
    """The match with every character but line ends replaced, so that what
    is left keeps its offsets and line numbers."""
    return re.sub(r"[^\n]", "x", match.group(0))


def link_targets(text):
    """(line, target) of every link, image and reference definition outside
    code blocks, code spans and comments, in the order they appear."""
    lines = text.split("\n")
    in_fence = None
    for i, line in enumerate(lines):
        fence = FENCE.match(line)
        if in_fence is None and fence:
            in_fence = fence.group(1)
            lines[i] = ""
        elif in_fence is not None:
            if fence and fence.group(1) == in_fence:
                in_fence = None
            lines[i] = ""
    prose = COMMENT.sub(blank, CODE_SPAN.sub(blank, "\n".join(lines)))
    found = []
    for pattern in (INLINE, REFERENCE, HTML):
        for match in pattern.finditer(prose):
            target = match.group(1).strip("<>\"'")
            found.append((prose.count("\n", 0, match.start()) + 1, target))
    return sorted(found)


def broken_links(root, files):
    """(file, line, target) of each relative target in FILES (paths relative
    to ROOT) that names nothing inside ROOT."""
    root = os.path.realpath(root)
    broken = []
    for name in files:
        with open(os.path.join(root, name), encoding="utf-8") as f:
            text = f.read()
        for line, target in link_targets(text):
            path = urllib.parse.unquote(re.split(r"[#?]", target, maxsplit=1)[0])
            if SCHEME.match(target) or (not path and target.startswith("#")):
                continue
            resolved = os.path.realpath(os.path.join(root, os.path.dirname(name), path))
            inside = os.path.commonpath([root, resolved]) == root
            if not path or path.startswith("/") or not inside or not os.path.exists(resolved):
                broken.append((name, line, target))
    return broken


def markdown_files(root):
    """Every *.md below ROOT, relative to it, sorted."""
    return sorted(os.path.relpath(os.path.join(d, f), root)
                  for d, _, names in os.walk(root) for f in names if f.endswith(".md"))


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    root = argv[1]
    files = argv[2:] or markdown_files(root)
    if not files:
        print(f"doc_links.py: no Markdown files in {root}", file=sys.stderr)
        return 1
    broken = broken_links(root, files)
    for name, line, target in broken:
        print(f"{name}:{line}: {target}", file=sys.stderr)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
