# SPDX-License-Identifier: MIT
"""32-bit Arm's VFP instructions gl_sqrt runs, for their bits and FPSCR's
cumulative flags: the architecture manual gives AArch32 and AArch64 one
FPUnpack, FPRound and FPProcessNaN, and FPSCR's RMode, FZ and DN and its
flags sit where FPCR's and FPSR's do. So this is aarch64's model, over
FPSCR; vneg is aarch64's fneg, vcvt its fcvt and scvtf, vcmp its fcmp.
`cases.py` holds it against the target (qemu here)."""
from aarch64.fp_model import (DZC, IDC, IOC, IXC, OFC, RULES, UFC, Env, fcmp, fcvt_narrow,  # noqa: F401
                              fcvt_widen, flipped, fmul, scvtf)

ASSUMED = "FPSCR's Len and Stride zero (the ABI's); no trap taken (qemu holds no trap enable)"
