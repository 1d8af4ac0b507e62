# SPDX-License-Identifier: MIT
"""progress.py on a pseudo-terminal and off one: on it, one line rewritten
in place, at most once an interval but at once where asked, then erased;
off it (a pipe, a file), not a byte."""
import io
import os
import pty
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from progress import CLEAR, Progress  # noqa: E402


class Clock:
    def __init__(self):
        self.now = 100.0

    def __call__(self):
        return self.now


def written(master):
    """All the terminal was sent, read after its writer closed: Linux's pty
    hands it over in pieces and then fails the read with EIO."""
    data = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # EIO: the other end closed, nothing left
            break
        if not chunk:
            break
        data += chunk
    os.close(master)
    return data.decode()


class ProgressTest(unittest.TestCase):
    def test_terminal(self):
        master, slave = pty.openpty()
        clock = Clock()
        with os.fdopen(slave, "w") as stream:
            line = Progress(stream, interval=1.0, clock=clock)
            self.assertTrue(line.on)
            line.show("3 paths explored")
            clock.now += 0.5
            line.show("4 paths explored")  # within the interval: not shown
            line.show("obligations stated", now=True)
            clock.now += 2.0
            line.show("7 of 9 obligations proved")
            line.clear()
            line.clear()  # nothing shown since: nothing erased
        self.assertEqual(written(master), f"{CLEAR}3 paths explored (0 s){CLEAR}obligations stated (0 s)"
                         f"{CLEAR}7 of 9 obligations proved (2 s){CLEAR}")

    def test_not_a_terminal(self):
        for stream in (io.StringIO(), open(os.devnull, "w")):
            with stream:
                line = Progress(stream)
                line.show("3 paths explored", now=True)
                line.clear()
                if isinstance(stream, io.StringIO):
                    self.assertEqual(stream.getvalue(), "")
                self.assertFalse(line.on)

    def test_off(self):
        master, slave = pty.openpty()
        with os.fdopen(slave, "w") as stream:
            line = Progress(stream, on=False)
            line.show("3 paths explored", now=True)
            line.clear()
        self.assertEqual(written(master), "")


if __name__ == "__main__":
    unittest.main()
