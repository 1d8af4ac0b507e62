# SPDX-License-Identifier: MIT
"""armel's model check: libgcc's __aeabi_f2d and __aeabi_d2f, which its
gl_sqrt calls, run by probe.c under the emulator over the edge values,
against the contract the proof takes (fp_model.py): the result's bits, a
NaN for a NaN (its payload is the contract's to leave free). Soft float
has no control register and no flags. Its push, pop, bl and bx are
armhf's, held against qemu there in Thumb state."""
import os
import subprocess

import z3

from armel import fp_model
from edges import DOUBLES, FLOATS, MULS

fp = fp_model  # the model whose rules a check may flip
CONTROL = "(no control register)"
WHAT = "libgcc's result against the contract"
HERE = os.path.dirname(os.path.abspath(__file__))
NAN = 0x7FF8000000000000  # any NaN, as compared


def _nan_as_one(value, ebits, width):
    exponent = (value >> (width - 1 - ebits)) & ((1 << ebits) - 1)
    fraction = value & ((1 << (width - 1 - ebits)) - 1)
    return NAN if exponent == (1 << ebits) - 1 and fraction else value


def _spread(count, width):
    """COUNT patterns of WIDTH bits, a fixed linear congruential sequence."""
    state = 0x2545F4914F6CDD1D
    for _ in range(count):
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        yield state >> (64 - width)


def cases():
    """The edge values and their neighbours, 2048 patterns of each width, and
    2048 doubles within a float's range and its subnormals'."""
    floats = {(x + k) % (1 << 32) for x in FLOATS for k in (-1, 0, 1)} | set(_spread(2048, 32))
    doubles = {(d + k) % (1 << 64) for d in DOUBLES + MULS for k in (-1, 0, 1)} | set(_spread(2048, 64))
    doubles |= {(d & 0x800FFFFFFFFFFFFF) | (0x360 + (d >> 52) % 0x130) << 52 for d in _spread(2048, 64)}
    for x in sorted(floats):
        yield "f2d", 0, x, 0
    for d in sorted(doubles):
        yield "d2f", 0, d, 0


def model(case):
    op, _, a, _ = case
    if op == "f2d":
        value = z3.simplify(fp.f2d(z3.BitVecVal(a, 32), z3.BitVecVal(0, 64))).as_long()
        return _nan_as_one(value, 11, 64), 0
    value = z3.simplify(fp.d2f(z3.BitVecVal(a, 64), z3.BitVecVal(0, 32))).as_long()
    return _nan_as_one(value, 8, 32), 0


def settings_count():
    return 1


def run(work, cc, emulator):
    """(table, the probe's answers as tuples), the probe run by EMULATOR."""
    exe = os.path.join(work, "armel_probe")
    subprocess.run([cc, "-O1", "-static", "-o", exe, os.path.join(HERE, "probe.c")], check=True)
    table = list(cases())
    text = "".join(f"{op} {w:x} {a:x} {b:x}\n" for op, w, a, b in table)
    out = subprocess.run(emulator + [exe], input=text, capture_output=True, text=True, check=True)
    answers = []
    for (op, _, _, _), line in zip(table, out.stdout.splitlines()):
        result, flags = (int(v, 16) for v in line.split())
        answers.append((_nan_as_one(result, 11, 64) if op == "f2d" else _nan_as_one(result, 8, 32), flags))
    return table, answers


def other_checks(cc, emulator):
    return []
