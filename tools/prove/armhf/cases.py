# SPDX-License-Identifier: MIT
"""32-bit Arm's model check: the VFP instructions gl_sqrt runs, over the
edge values in aarch64's 18 settings (the rounding modes, FZ, DN, every
trap enable set), and FPSCR read back, run by probe.c under the emulator;
their result (a compare's NZCV) and FPSCR's flags against the model's,
qemu's being a core without trapping, the choices it cannot show counted;
then the integer instructions (int_cases.py)."""
import os

import z3

import cases_common as common
from aarch64 import cases as a64_cases
from armhf import fp_model
from armhf import int_cases

fp = fp_model  # the model whose rules a check may flip
CONTROL = "FPSCR"
WHAT = "result and FPSCR's flags"
HERE = os.path.dirname(os.path.abspath(__file__))


SETTINGS = a64_cases.SETTINGS  # FPSCR's fields sit where FPCR's do
READ = "fpscr"  # the control register read back after the probe wrote it


def cases():
    return common.table(SETTINGS, common.edge_rows(["vcvt_widen", "vcmp_zero", "vcmpe_zero"],
                                                   ["vcvt_narrow", "vneg"], "vcvt_s32", "vmul",
                                                   ["vcmp", "vcmpe"]) + [([(0, 0)], [READ])])


def _term(op, env, a, b):
    bv = z3.BitVecVal
    if op == "vcvt_widen":
        return fp.fcvt_widen(env, bv(a, 32))
    if op == "vcvt_narrow":
        return fp.fcvt_narrow(env, bv(a, 64))
    if op == "vcvt_s32":
        return fp.scvtf(env, bv(a, 32))
    if op == "vmul":
        return fp.fmul(env, bv(a, 64), bv(b, 64))
    if op == "vneg":
        return bv(a ^ 1 << 63, 64), bv(0, 8), bv(0, 8)
    compare = fp.fcmpe if op.startswith("vcmpe") else fp.fcmp  # vcmpe raises IOC for a quiet NaN too
    return compare(env, bv(a, 32), bv(0 if op.endswith("_zero") else b, 32))


def model(case):
    return a64_cases.no_trapping(_term, READ, case)


def allows(case, got):
    return a64_cases.trap_choices(_term, READ, case, got, model(case))


def settings_count():
    return len(SETTINGS)


run = common.probe_run(HERE, cases)
other_checks = common.integer_checks(int_cases, "the integer instructions, moves and the stack, registers "
                                     "and NZCV")
