#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How run.py compares an output block with what the command printed."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402

PROOF = "build/libvorn_math.a: x86-64 gl_sqrt, 109 instructions, 83 paths, 227 obligations: proved (8.8 s)"
MODEL = "model     32480 cases of 12 instructions in 96 MXCSR settings, result, flags and trap: ok"
VERIFY = "bitcount  the bit loop's count for 4294967296 of 4294967296 arguments: ok (1.2 s)"

# (what it is, the page shows, the command printed, whether they agree)
CASES = [
    ("the same lines", PROOF, PROOF, True),
    ("a time", PROOF, PROOF.replace("8.8 s", "51.1 s"), True),
    ("a count of instructions", PROOF, PROOF.replace("109 instructions", "110 instructions"), False),
    ("a count of paths", PROOF, PROOF.replace("83 paths", "84 paths"), False),
    ("a count of obligations", PROOF, PROOF.replace("227 obligations", "371 obligations"), False),
    ("one path", "1 path, 2 obligations", "1 path, 3 obligations", False),
    ("cases and settings, which vary by CPU", MODEL,
     MODEL.replace("32480", "24458").replace("96", "64"), True),
    ("an instruction count beside them", MODEL, MODEL.replace("12 instructions", "11 instructions"), False),
    ("a sample", VERIFY, VERIFY.replace("4294967296 of", "268435456 of"), True),
    ("a hex digit", "x = 0x20000000", "x = 0x1fffffff", True),
    ("a word", PROOF, PROOF.replace("proved", "refuted"), False),
    ("lines shown among others", "a\n" + PROOF, "model\na\n" + PROOF + "\nPASSED", True),
    ("a line missing", "a\n" + PROOF, PROOF, False),
]


def main():
    failed = [what for what, shown, printed, agree in CASES if run.shows(printed, shown) != agree]
    for what in failed:
        print("FAILED: " + what)
    print("%d passed, %d failed" % (len(CASES) - len(failed), len(failed)))
    print("FAILED" if failed else "PASSED")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
