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


OPERATIONS = {"vcvt_widen": (fp.fcvt_widen, 32), "vcvt_narrow": (fp.fcvt_narrow, 64),
              "vcvt_s32": (fp.scvtf, 32), "vmul": (fp.fmul, 64, 64), "vcmp": (fp.fcmp, 32, 32),
              "vcmpe": (fp.fcmpe, 32, 32)}  # vcmpe raises IOC for a quiet NaN too


def _term(op, env, a, b):
    if op == "vneg":
        return z3.BitVecVal(a ^ 1 << 63, 64), z3.BitVecVal(0, 8), z3.BitVecVal(0, 8)
    if op.endswith("_zero"):
        return common.applied(OPERATIONS, op[:-len("_zero")], env, (a, 0))
    return common.applied(OPERATIONS, op, env, (a, b))


def model(case):
    return a64_cases.no_trapping(_term, READ, case)


def allows(case, got):
    return a64_cases.trap_choices(_term, READ, case, got, model(case))


def settings_count():
    return len(SETTINGS)


run = common.probe_run(HERE, cases)
other_checks = common.integer_checks(int_cases, "the integer instructions, moves and the stack, registers "
                                     "and NZCV")
