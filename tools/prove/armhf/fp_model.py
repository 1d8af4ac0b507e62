# SPDX-License-Identifier: MIT
"""32-bit Arm's VFP instructions gl_sqrt runs, for their bits and FPSCR's
cumulative flags: the architecture manual gives AArch32 and AArch64 one
FPUnpack, FPRound and FPProcessNaN, and FPSCR's RMode, FZ and DN and its
flags sit where FPCR's and FPSR's do. So this is aarch64's model, over
FPSCR; vneg is aarch64's fneg, vcvt its fcvt and scvtf, vcmp its fcmp,
and vcmpe its fcmpe; its traps are aarch64's, over FPSCR's enables.
`cases.py` holds it against the target (qemu here)."""
import z3

import ieee
from aarch64.fp_model import (DZC, ENABLES, FLAG_NAMES, IDC, IOC, IXC, MODES, OFC, RULES,  # noqa: F401
                              SETTINGS, UFC, Env, fcmp, fcvt_narrow, fcvt_widen, flipped, fmul, rmode,
                              scvtf)


def fcmpe(env, a, b):
    """vcmpe: vcmp's NZCV and flags, and IOC for a quiet NaN operand too
    (the manual's FPCompare with quiet_nan_exc true), signalled as set."""
    nzcv, flags, _ = fcmp(env, a, b)
    ebits = 8 if a.size() == 32 else 11
    nan = z3.Or(ieee.is_nan(a, ebits), ieee.is_nan(b, ebits))
    flags = flags | z3.If(nan, z3.BitVecVal(IOC, flags.size()), z3.BitVecVal(0, flags.size()))
    return nzcv, flags, flags


ASSUMED = "FPSCR's Len and Stride zero (the ABI's)"
