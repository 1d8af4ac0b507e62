# SPDX-License-Identifier: MIT
"""AArch64's model check: the floating-point instructions gl_sqrt runs,
over the edge values in the 16 FPCR settings of the four rounding modes,
FZ and DN, run by probe.c under the emulator; their result and FPSR's
flags against the model's; then the integer instructions (int_cases.py)."""
import os

import z3

import cases_common as common
from aarch64 import fp_model as a64_model
from aarch64 import int_cases

fp = a64_model  # the model whose rules a check may flip
CONTROL = "FPCR"
WHAT = "result and FPSR's flags"
HERE = os.path.dirname(os.path.abspath(__file__))


SETTINGS = [rmode << 22 | fz << 24 | dn << 25 for rmode in range(4) for fz in (0, 1) for dn in (0, 1)]


def cases():
    return common.table(SETTINGS, common.edge_rows("fcvt_widen", "fcvt_narrow", "scvtf", "fmul", "fcmp"))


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
    return common.numbers(*term)


def settings_count():
    return len(SETTINGS)


run = common.probe_run(HERE, cases)
other_checks = common.integer_checks(int_cases, "the integer instructions and moves, registers, NZCV and "
                                     "the stack")
