"""doc_links.py on small Markdown pages whose broken links are known, and on
the source tree's README.md and docs/*.md, whose links must all resolve.

Usage: doc_links_test.py SOURCE_DIR"""

import glob
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doc_links  # noqa: E402

SOURCE = None

# Each page is docs/page.md in a tree holding README.md, docs/present.md,
# "docs/a b.md" and docs/images/x.png, with outside.md beside the tree.
CASES = [
    ("a file beside the page", "see [present](present.md)", []),
    ("a missing file", "see [gone](gone.md)", ["gone.md"]),
    ("a file one level up", "the [README](../README.md#problem-reports)", []),
    ("an anchor on a missing file", "[x](gone.md#part)", ["gone.md#part"]),
    ("a bare anchor", "[below](#below)", []),
    ("an image", "![a](images/x.png) ![b](images/y.png)", ["images/y.png"]),
    ("an image inside a link", "[![badge](images/y.png)](present.md)", ["images/y.png"]),
    ("a file outside the tree", "[out](../../outside.md)", ["../../outside.md"]),
    ("an absolute path", "[abs](/docs/present.md)", ["/docs/present.md"]),
    ("other schemes", "[w](https://example.org/x.md) [m](mailto:a@example.org)", []),
    ("a title", '[t](gone.md "Gone") [u](present.md "Here")', ["gone.md"]),
    ("angle brackets and escapes", "[s](<a b.md>) [t](a%20b.md) [u](<no such.md>)", ["no such.md"]),
    ("text over two lines", "the [man\npage](page.1) here", ["page.1"]),
    ("a code span in the text", "[`scripts/run`](../scripts/run)", ["../scripts/run"]),
    ("a reference definition", "[gone][g]\n\n[g]: gone.md\n[p]: present.md", ["gone.md"]),
    ("an HTML image", '<img src="images/y.png" alt="y">', ["images/y.png"]),
    ("code spans and comments", "`[a](gone.md)` ``[b](`gone.md`)`` <!-- [c](gone.md) -->", []),
    ("a fenced block", "```sh\n[a](gone.md)\n```\n~~~\n[b](gone.md)\n~~~\n[c](gone.md)", ["gone.md"]),
    ("a stray backtick", "a ` here\n\n[c](gone.md) and `code`", ["gone.md"]),
]


class PagesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.tmp.name, "doc")
        os.makedirs(os.path.join(self.root, "docs", "images"))
        for name in ("outside.md", "doc/README.md", "doc/docs/present.md", "doc/docs/a b.md",
                     "doc/docs/images/x.png"):
            open(os.path.join(self.tmp.name, name), "w").close()

    def tearDown(self):
        self.tmp.cleanup()

    def broken(self, text):
        with open(os.path.join(self.root, "docs", "page.md"), "w", encoding="utf-8") as f:
            f.write(text)
        return doc_links.broken_links(self.root, ["docs/page.md"])

    def test_cases(self):
        for name, text, expected in CASES:
            with self.subTest(name):
                self.assertEqual([target for _, _, target in self.broken(text)], expected)

    def test_lines_are_those_of_the_link(self):
        self.assertEqual(self.broken("one\n`two`\n\nthree [x](\ngone.md)"), [("docs/page.md", 4, "gone.md")])

    def test_every_page_below_the_root_is_read(self):
        with open(os.path.join(self.root, "README.md"), "w", encoding="utf-8") as f:
            f.write("[m](docs/vantrel.1)")
        self.broken("[l](../LICENSE)")
        self.assertEqual(doc_links.main(["doc_links.py", self.root]), 1)
        self.assertEqual(doc_links.broken_links(self.root, doc_links.markdown_files(self.root)),
                         [("README.md", 1, "docs/vantrel.1"), ("docs/page.md", 1, "../LICENSE")])


class SourceTreeTest(unittest.TestCase):
    def test_readme_and_docs_links_resolve(self):
        pages = ["README.md"] + sorted(os.path.relpath(p, SOURCE)
                                       for p in glob.glob(os.path.join(SOURCE, "docs", "*.md")))
        self.assertEqual(doc_links.broken_links(SOURCE, pages), [])


if __name__ == "__main__":
    SOURCE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
