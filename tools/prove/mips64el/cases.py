# SPDX-License-Identifier: MIT
"""mips64el's model check: the floating-point instructions gl_sqrt runs,
over the edge values in the 8 FCSR settings of the four rounding modes and
FS, run by probe.c under the emulator with a CPU whose FCSR holds them
(qemu's default MIPS64 CPU holds no rounding mode); their bits against the
model's; then the integer instructions (int_cases.py)."""
import os

import z3

import cases_common as common
from edges import DOUBLES, FLOATS, INTEGERS, MULS
from mips64el import fp_model
from mips64el import int_cases

fp = fp_model  # the model whose rules a check may flip
CONTROL = "FCSR"
WHAT = "result"
HERE = os.path.dirname(os.path.abspath(__file__))
CPU = ["-cpu", "MIPS64R2-generic"]
SETTINGS = [rm | fs << 24 for rm in range(4) for fs in (0, 1)]


def emulator_with_cpu(emulator):
    """EMULATOR, qemu-mips64el, with a CPU whose FCSR holds a rounding mode."""
    return emulator + CPU if emulator and "-cpu" not in emulator else emulator


def cases():
    return common.table(SETTINGS, [
        (common.one(DOUBLES), ["cvt.s.d"]), (common.one(x | 0x5A5A5A5A00000000 for x in FLOATS), ["cvt.d.s"]),
        (common.one(INTEGERS), ["cvt.d.w"]), (common.pairs(MULS), ["mul.d"]),
        (common.pairs(FLOATS[::2]), ["c.eq.s"])])


def model(case):
    op, fcsr, a, b = case
    env = fp.Env.of_fcsr(fcsr)
    low = lambda v: z3.BitVecVal(v & 0xFFFFFFFF, 32)  # noqa: E731
    if op == "cvt.s.d":
        term = fp.cvt_s_d(env, z3.BitVecVal(a, 64))
    elif op == "cvt.d.s":
        term = fp.cvt_d_s(env, low(a))
    elif op == "cvt.d.w":
        term = fp.cvt_d_w(env, low(a))
    elif op == "mul.d":
        term = fp.mul_d(env, z3.BitVecVal(a, 64), z3.BitVecVal(b, 64))
    else:
        term = z3.If(fp.c_eq_s(low(a), low(b)), z3.BitVecVal(1, 1), z3.BitVecVal(0, 1))
    return (z3.simplify(term).as_long(),)


def settings_count():
    return len(SETTINGS)


run = common.probe_run(HERE, cases, emulator_with_cpu)
other_checks = common.integer_checks(int_cases, "the integer instructions, moves, delay slots and the "
                                     "stack, registers", emulator_with_cpu)
