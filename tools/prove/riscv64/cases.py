# SPDX-License-Identifier: MIT
"""riscv64's model check: the F and D instructions gl_sqrt runs, over the
edge values, each float both NaN-boxed and not, in the five frm rounding
modes, run by probe.c under the emulator; their result and fflags against
the model's; then the integer instructions (int_cases.py)."""
import itertools
import os

import z3

import assembled

from edges import DOUBLES, FLOATS, INTEGERS, MULS
from riscv64 import fp_model
from riscv64 import int_cases

fp = fp_model  # the model whose rules a check may flip
CONTROL = "frm"
WHAT = "result and fflags"
HERE = os.path.dirname(os.path.abspath(__file__))
BOXED = 0xFFFFFFFF00000000
UNBOXED = [0x0000000000000000, 0xFFFFFFFE00000000, 0x7FF0000000000000]  # a float's upper halves, not boxing


def cases():
    floats = [BOXED | x for x in FLOATS] + [high | x for high in UNBOXED for x in FLOATS[::4]]
    for frm in range(5):
        for x in floats:
            yield "fcvt.d.s", frm, x, 0
            yield "fmv.x.w", frm, x, 0
        for d in DOUBLES:
            yield "fcvt.s.d", frm, d, 0
            yield "fsgnjn.d", frm, d, DOUBLES[3]
        for n in INTEGERS:
            yield "fcvt.d.w", frm, n, 0
            yield "fmv.w.x", frm, n, 0
        for a, b in itertools.product(MULS, repeat=2):
            yield "fmul.d", frm, a, b
        for a, b in itertools.product(floats[::3], repeat=2):
            yield "feq.s", frm, a, b
            yield "fsgnj.s", frm, a, b


def model(case):
    op, frm, a, b = case
    env = fp.Env.of_frm(frm)
    bv = lambda v: z3.BitVecVal(v, 64)  # noqa: E731
    none = z3.BitVecVal(0, 5)
    if op == "fcvt.d.s":
        term = fp.fcvt_d_s(env, bv(a))
    elif op == "fcvt.s.d":
        term = fp.fcvt_s_d(env, bv(a))
    elif op == "fcvt.d.w":
        term = fp.fcvt_d_w(env, bv(a))
    elif op == "fmul.d":
        term = fp.fmul_d(env, bv(a), bv(b))
    elif op == "feq.s":
        term = fp.feq_s(env, bv(a), bv(b))
    elif op == "fsgnj.s":
        x, y = fp.unbox(bv(a)), fp.unbox(bv(b))
        term = fp.box(z3.Concat(z3.Extract(31, 31, y), z3.Extract(30, 0, x))), none
    elif op == "fsgnjn.d":
        term = z3.Concat(~z3.Extract(63, 63, bv(b)), z3.Extract(62, 0, bv(a))), none
    elif op == "fmv.x.w":
        term = z3.SignExt(32, z3.Extract(31, 0, bv(a))), none
    else:
        term = fp.box(z3.Extract(31, 0, bv(a))), none
    result, flags = term
    return z3.simplify(result).as_long(), z3.simplify(flags).as_long()


def settings_count():
    return 5


def run(work, cc, emulator):
    """(table, the probe's answers as tuples), the probe run by EMULATOR."""
    return assembled.run_table(work, cc, emulator, os.path.join(HERE, "probe.c"), list(cases()))


def other_checks(cc, emulator):
    """(what, cases, differences) of the integer instructions."""
    count, differ = int_cases.check(cc, emulator)
    yield "the integer instructions, moves and the stack, registers", count, differ
