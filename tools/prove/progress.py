# SPDX-License-Identifier: MIT
"""What a long proof is doing, on one line of a terminal rewritten in place
(paths explored, obligations proved of how many) with the time it has run,
cleared before the verdict; nothing where the stream is no terminal (a
log, a test's comparison). Imports nothing outside Python's own."""
import sys
import time

CLEAR = "\r\x1b[K"  # back to the line's start, the rest erased


class Progress:
    """STREAM's progress line (standard error by default), shown at most
    every INTERVAL seconds where it is a terminal (ON False: never)."""

    def __init__(self, stream=None, interval=0.2, clock=time.monotonic, on=None):
        self.stream = stream if stream is not None else sys.stderr
        self.on = self.stream.isatty() if on is None else on
        self.interval, self.clock = interval, clock
        self.start, self.last, self.shown = clock(), None, False

    def show(self, text, now=False):
        """TEXT and the time run, unless the line was rewritten less than an
        interval ago (NOW: at once, as a new step starts)."""
        if not self.on:
            return
        moment = self.clock()
        if not now and self.last is not None and moment - self.last < self.interval:
            return
        self.last = moment
        self.stream.write(f"{CLEAR}{text} ({moment - self.start:.0f} s)")
        self.stream.flush()
        self.shown = True

    def clear(self):
        """The line erased, before a verdict is printed."""
        if self.shown:
            self.stream.write(CLEAR)
            self.stream.flush()
            self.shown = False
