# SPDX-License-Identifier: MIT
"""32-bit Arm's model check: the VFP instructions gl_sqrt runs, over the
edge values in the 16 FPSCR settings of the four rounding modes, FZ and
DN, run by probe.c under the emulator; their result (a compare's NZCV) and
FPSCR's flags against the model's; then the integer instructions
(int_cases.py)."""
import os

import z3

import cases_common as common
from armhf import fp_model
from armhf import int_cases

fp = fp_model  # the model whose rules a check may flip
CONTROL = "FPSCR"
WHAT = "result and FPSCR's flags"
HERE = os.path.dirname(os.path.abspath(__file__))


SETTINGS = [rmode << 22 | fz << 24 | dn << 25 for rmode in range(4) for fz in (0, 1) for dn in (0, 1)]


def cases():
    return common.table(SETTINGS, common.edge_rows(["vcvt_widen", "vcmp_zero", "vcmpe_zero"],
                                                   ["vcvt_narrow", "vneg"], "vcvt_s32", "vmul",
                                                   ["vcmp", "vcmpe"]))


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
    else:  # vcmpe raises IOC for a quiet NaN too
        compare = fp.fcmpe if op.startswith("vcmpe") else fp.fcmp
        term = compare(env, bv(a, 32), bv(0 if op.endswith("_zero") else b, 32))
    return common.numbers(*term)


def settings_count():
    return len(SETTINGS)


run = common.probe_run(HERE, cases)
other_checks = common.integer_checks(int_cases, "the integer instructions, moves and the stack, registers "
                                     "and NZCV")
