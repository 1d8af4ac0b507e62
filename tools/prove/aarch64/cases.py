# SPDX-License-Identifier: MIT
"""AArch64's model check: the floating-point instructions gl_sqrt runs,
over the edge values in the 16 FPCR settings of the four rounding modes,
FZ and DN, run by probe.c under the emulator; their result and FPSR's
flags against the model's; then the integer instructions (int_cases.py)."""
import itertools
import os

import z3

import assembled

from aarch64 import fp_model as a64_model
from aarch64 import int_cases
from edges import DOUBLES, FLOATS, INTEGERS, MULS

fp = a64_model  # the model whose rules a check may flip
CONTROL = "FPCR"
WHAT = "result and FPSR's flags"
HERE = os.path.dirname(os.path.abspath(__file__))


def cases():
    for rmode, fz, dn in itertools.product(range(4), (0, 1), (0, 1)):
        word = rmode << 22 | fz << 24 | dn << 25
        for x in FLOATS:
            yield "fcvt_widen", word, x, 0
        for d in DOUBLES:
            yield "fcvt_narrow", word, d, 0
        for n in INTEGERS:
            yield "scvtf", word, n & 0xFFFFFFFF, 0
        for a, b in itertools.product(MULS, repeat=2):
            yield "fmul", word, a, b
        for a, b in itertools.product(FLOATS[::2], repeat=2):
            yield "fcmp", word, a, b


def model(case):
    op, word, a, b = case
    env = a64_model.Env.of_fpcr(word)
    bv = z3.BitVecVal
    if op == "fcvt_widen":
        term = a64_model.fcvt_widen(env, bv(a, 32))
    elif op == "fcvt_narrow":
        term = a64_model.fcvt_narrow(env, bv(a, 64))
    elif op == "scvtf":
        term = a64_model.scvtf(env, bv(a, 32))
    elif op == "fmul":
        term = a64_model.fmul(env, bv(a, 64), bv(b, 64))
    else:
        term = a64_model.fcmp(env, bv(a, 32), bv(b, 32))
    result, flags = term
    return z3.simplify(result).as_long(), z3.simplify(flags).as_long()


def settings_count():
    return 16


def run(work, cc, emulator):
    """(table, the probe's answers as tuples), the probe run by EMULATOR."""
    return assembled.run_table(work, cc, emulator, os.path.join(HERE, "probe.c"), list(cases()))


def other_checks(cc, emulator):
    """(what, cases, differences) of the integer instructions."""
    count, differ = int_cases.check(cc, emulator)
    yield "the integer instructions and moves, registers, NZCV and the stack", count, differ
