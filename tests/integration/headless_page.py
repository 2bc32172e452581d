"""Opens a page in headless Chromium (Debian's chromium package) and drives it
through the DevTools protocol over a pipe (--remote-debugging-pipe), with the
standard library only: no port is opened. Collects console errors, uncaught
exceptions and failed loads, evaluates script in the page and takes
screenshots. Every wait is bounded by one deadline, after which the browser
is killed and TimeoutError raised."""

import base64
import json
import os
import select
import shutil
import struct
import subprocess
import tempfile
import time
import zlib


def chromium_binary():
    return shutil.which("chromium") or shutil.which("chromium-browser")


class HeadlessPage:
    def __init__(self, width=1400, height=1000, timeout=120):
        binary = chromium_binary()
        if binary is None:
            raise RuntimeError("chromium is not installed (scripts/install-deps test installs it)")
        self.deadline = time.monotonic() + timeout
        self.errors = []
        self._events = []
        self._buffer = b""
        self._next_id = 0
        self._profile = tempfile.mkdtemp(prefix="vantrel-chromium-")
        child_reads, self._to_browser = os.pipe()
        self._from_browser, child_writes = os.pipe()

        def place_pipes():
            # The browser reads commands from fd 3 and writes replies to fd 4;
            # copied out of the way first, as either end may sit on 3 or 4.
            reads, writes = os.dup(child_reads), os.dup(child_writes)
            os.dup2(reads, 3)
            os.dup2(writes, 4)

        self._log = open(os.path.join(self._profile, "browser.log"), "wb")
        self.process = subprocess.Popen(
            [binary, "--headless=new", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
             f"--user-data-dir={self._profile}", f"--window-size={width},{height}", "--hide-scrollbars",
             "--no-first-run", "--no-default-browser-check", "--disable-extensions", "--mute-audio",
             "about:blank"],
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log, pass_fds=(3, 4),
            preexec_fn=place_pipes)
        os.close(child_reads)
        os.close(child_writes)
        try:
            target = self.command("Target.createTarget", {"url": "about:blank"})["targetId"]
            self.session = self.command("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
            for domain in ("Runtime", "Log", "Page"):
                self.command(domain + ".enable", session=self.session)
            self.command("Emulation.setDeviceMetricsOverride",
                         {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False},
                         session=self.session)
        except BaseException:
            self.close()
            raise

    def _read_message(self):
        while b"\0" not in self._buffer:
            left = self.deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("the browser did not answer in time")
            ready, _, _ = select.select([self._from_browser], [], [], left)
            if ready:
                chunk = os.read(self._from_browser, 1 << 20)
                if not chunk:
                    raise RuntimeError("the browser closed its pipe: " + self.browser_log())
                self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def _note(self, message):
        method, params = message.get("method"), message.get("params", {})
        if method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            self.errors.append("exception: " + details.get("exception", {}).get("description", details.get("text", "")))
        elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            self.errors.append("console: " + " ".join(str(a.get("value", a.get("description", ""))) for a in params["args"]))
        elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
            entry = params["entry"]
            self.errors.append(f"log: {entry['text']} {entry.get('url', '')}".strip())
        self._events.append(message)

    def command(self, method, params=None, session=None):
        """Sends one command and returns its result, noting the events that
        arrive meanwhile."""
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        while True:
            reply = self._read_message()
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply["result"]
            self._note(reply)

    def wait_for_event(self, method):
        while True:
            for i, event in enumerate(self._events):
                if event.get("method") == method:
                    del self._events[: i + 1]
                    return event
            self._events.clear()
            self._note(self._read_message())

    def open(self, url):
        """Navigates and returns once the page's load event has fired."""
        self._events.clear()
        self.command("Page.navigate", {"url": url}, session=self.session)
        self.wait_for_event("Page.loadEventFired")

    def evaluate(self, expression):
        """The value of a script expression in the page (promises awaited)."""
        result = self.command("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                   "awaitPromise": True}, session=self.session)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression[:80]}...: {result['exceptionDetails']}")
        return result["result"].get("value")

    def screenshot(self, path=None):
        """The page as it is painted now, as PNG bytes, also written to path
        when given."""
        data = base64.b64decode(self.command("Page.captureScreenshot", {"format": "png", "optimizeForSpeed": True},
                                             session=self.session)["data"])
        if path:
            with open(path, "wb") as f:
                f.write(data)
        return data

    def browser_log(self):
        self._log.flush()
        with open(os.path.join(self._profile, "browser.log"), "rb") as f:
            return f.read().decode(errors="replace")[-2000:]

    def close(self):
        try:
            if self.process.poll() is None:
                try:
                    os.write(self._to_browser, json.dumps({"id": 0, "method": "Browser.close"}).encode() + b"\0")
                    self.process.wait(timeout=15)
                except (OSError, subprocess.TimeoutExpired):
                    self.process.kill()
                    self.process.wait()
        finally:
            os.close(self._to_browser)
            os.close(self._from_browser)
            self._log.close()
            shutil.rmtree(self._profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Pixels:
    """The pixels of an 8-bit, non-interlaced RGB or RGBA PNG (as Chromium's
    screenshots are), read with the standard library only."""

    def __init__(self, png):
        if png[:8] != b"\x89PNG\r\n\x1a\n":
            raise ValueError("not a PNG")
        at, compressed = 8, []
        while at < len(png):
            length, kind = struct.unpack(">I4s", png[at:at + 8])
            payload = png[at + 8:at + 8 + length]
            if kind == b"IHDR":
                self.width, self.height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", payload)
                if depth != 8 or colour not in (2, 6) or interlace:
                    raise ValueError(f"a PNG of depth {depth}, colour type {colour}, interlace {interlace}")
                self.channels = 3 if colour == 2 else 4
            elif kind == b"IDAT":
                compressed.append(payload)
            at += 12 + length
        raw, step = zlib.decompress(b"".join(compressed)), self.channels
        stride = self.width * step
        # Bytes added without a carry between them, a whole row at a time,
        # for the "up" filter that screenshots optimised for speed use.
        low, high = int.from_bytes(b"\x7f" * stride, "big"), int.from_bytes(b"\x80" * stride, "big")
        self.rows, previous = [], bytes(stride)
        for y in range(self.height):
            start = y * (stride + 1)
            kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
            if kind == 2:
                a, b = int.from_bytes(line, "big"), int.from_bytes(previous, "big")
                line = bytearray((((a & low) + (b & low)) ^ ((a ^ b) & high)).to_bytes(stride, "big"))
            elif kind in (1, 3, 4):
                for x in range(stride):
                    left = line[x - step] if x >= step else 0
                    if kind == 1:
                        line[x] = (line[x] + left) & 255
                    elif kind == 3:
                        line[x] = (line[x] + (left + previous[x]) // 2) & 255
                    else:
                        up, corner = previous[x], previous[x - step] if x >= step else 0
                        estimate = left + up - corner
                        a, b, c = abs(estimate - left), abs(estimate - up), abs(estimate - corner)
                        line[x] = (line[x] + (left if a <= b and a <= c else up if b <= c else corner)) & 255
            self.rows.append(bytes(line))
            previous = line

    def rgb(self, x, y):
        at = x * self.channels
        return tuple(self.rows[y][at:at + 3])

    def region(self, left, top, right, bottom):
        """The (r, g, b) of every pixel with left <= x < right, top <= y < bottom."""
        return [self.rgb(x, y) for y in range(max(top, 0), min(bottom, self.height))
                for x in range(max(left, 0), min(right, self.width))]
