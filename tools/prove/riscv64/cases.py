# SPDX-License-Identifier: MIT
"""riscv64's model check: the F and D instructions gl_sqrt runs, over the
edge values, each float both NaN-boxed and not, in the five frm rounding
modes, run by probe.c under the emulator; their result and fflags against
the model's; then the integer instructions (int_cases.py)."""
import os

import z3

import cases_common as common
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
    return common.table(range(5), [
        (common.one(floats), ["fcvt.d.s", "fmv.x.w"]),
        (common.one(DOUBLES), ["fcvt.s.d", ("fsgnjn.d", DOUBLES[3])]),
        (common.one(INTEGERS), ["fcvt.d.w", "fmv.w.x"]), (common.pairs(MULS), ["fmul.d"]),
        (common.pairs(floats[::3]), ["feq.s", "fsgnj.s"])])


OPERATIONS = {"fcvt.d.s": (fp.fcvt_d_s, 64), "fcvt.s.d": (fp.fcvt_s_d, 64), "fcvt.d.w": (fp.fcvt_d_w, 64),
              "fmul.d": (fp.fmul_d, 64, 64), "feq.s": (fp.feq_s, 64, 64)}


def model(case):
    op, frm, a, b = case
    env = fp.Env.of_frm(frm)
    bv = lambda v: z3.BitVecVal(v, 64)  # noqa: E731
    none = z3.BitVecVal(0, 5)
    if op in OPERATIONS:
        term = common.applied(OPERATIONS, op, env, (a, b))
    elif op == "fsgnj.s":
        x, y = fp.unbox(bv(a)), fp.unbox(bv(b))
        term = fp.box(z3.Concat(z3.Extract(31, 31, y), z3.Extract(30, 0, x))), none
    elif op == "fsgnjn.d":
        term = z3.Concat(~z3.Extract(63, 63, bv(b)), z3.Extract(62, 0, bv(a))), none
    elif op == "fmv.x.w":
        term = z3.SignExt(32, z3.Extract(31, 0, bv(a))), none
    else:
        term = fp.box(z3.Extract(31, 0, bv(a))), none
    return common.numbers(*term)


def settings_count():
    return 5


run = common.probe_run(HERE, cases)
other_checks = common.integer_checks(int_cases, "the integer instructions, moves and the stack, registers")
