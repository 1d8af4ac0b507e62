# SPDX-License-Identifier: MIT
"""32-bit Arm's model check: the VFP instructions gl_sqrt runs, over the
edge values in the 16 FPSCR settings of the four rounding modes, FZ and
DN, run by probe.c under the emulator; their result (a compare's NZCV) and
FPSCR's flags against the model's; then the integer instructions
(int_cases.py)."""
import itertools
import os

import z3

import assembled

from armhf import fp_model
from armhf import int_cases
from edges import DOUBLES, FLOATS, INTEGERS, MULS

fp = fp_model  # the model whose rules a check may flip
CONTROL = "FPSCR"
WHAT = "result and FPSCR's flags"
HERE = os.path.dirname(os.path.abspath(__file__))


def cases():
    for rmode, fz, dn in itertools.product(range(4), (0, 1), (0, 1)):
        word = rmode << 22 | fz << 24 | dn << 25
        for x in FLOATS:
            yield "vcvt_widen", word, x, 0
            yield "vcmp_zero", word, x, 0
        for d in DOUBLES:
            yield "vcvt_narrow", word, d, 0
            yield "vneg", word, d, 0
        for n in INTEGERS:
            yield "vcvt_s32", word, n & 0xFFFFFFFF, 0
        for a, b in itertools.product(MULS, repeat=2):
            yield "vmul", word, a, b
        for a, b in itertools.product(FLOATS[::2], repeat=2):
            yield "vcmp", word, a, b


def model(case):
    op, word, a, b = case
    env = fp.Env.of_fpcr(word)  # FPSCR's fields sit where FPCR's do
    bv = z3.BitVecVal
    if op == "vcvt_widen":
        term = fp.fcvt_widen(env, bv(a, 32))
    elif op == "vcvt_narrow":
        term = fp.fcvt_narrow(env, bv(a, 64))
    elif op == "vcvt_s32":
        term = fp.scvtf(env, bv(a, 32))
    elif op == "vmul":
        term = fp.fmul(env, bv(a, 64), bv(b, 64))
    elif op == "vneg":
        term = bv(a ^ 1 << 63, 64), bv(0, 8)
    else:
        term = fp.fcmp(env, bv(a, 32), bv(b if op == "vcmp" else 0, 32))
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
    yield "the integer instructions, moves and the stack, registers and NZCV", count, differ
