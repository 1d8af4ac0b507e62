# SPDX-License-Identifier: MIT
"""What 32-bit Arm's gl_sqrt owes, under the hard-float ABI: one call of
_vorn_sqrt with x exactly in d0, and the double it returns narrowed to
nearest, ties to even (a NaN for a NaN), in s0; FPSCR's cumulative flags
as the plain form leaves them, at the call and at the return, and a trap
where it traps; r4-r11, sp and d8-d15 kept; for every float x, returned
double, FPSCR control value (RMode, FZ, DN, the trap enables), FPSCR's
flags on entry and flags the host leaves, on a core with trapped exception
handling or without."""
import z3

import contract
from aarch64 import target as a64_target
from armhf import fp_model as fp
from armhf import ops
from armhf import state as arm

FPSCR = contract.Control("FPSCR", "#x", fp.rmode, fp.MODES, fp.SETTINGS)


class Target(a64_target.Traps, contract.Contract):
    name = "armhf"
    proves = ("for every float x, every double d _vorn_sqrt returns, every FPSCR control value (4 "
              "rounding modes, FZ, DN, each trap enable) on a core with trapped exception handling or "
              "without, and all FPSCR flags on entry and from the host: one call, with x exactly and sp as "
              "the ABI says; d narrowed to nearest, ties to even; FPSCR's cumulative flags the plain form's "
              "before and after the call, and its traps")
    assumed = (fp.ASSUMED + "; the host's _vorn_sqrt keeps FPSCR's controls, r4-r11, sp and d8-d15, and "
               "leaves FPSCR's flags as a function of its argument and the flags it is given")
    EXECUTOR, ABI, LABEL, TABLE, CONTROL = ops.Executor, arm.ABI, "FPSCR's flags", fp.FLAG_NAMES, FPSCR

    def __init__(self, image, outside):
        super().__init__(image, outside)
        self.entry, self.host = z3.BitVec("entry_fpsr", 8), z3.BitVec("host_fpsr", 8)
        env = self.executor.env
        self.plain(fp.fcvt_widen(env, self.x), fp.fcvt_narrow(env, self.d))
        # The flags' byte holds the six flags alone.
        self.executor.assumptions += [self.entry & 0x60 == 0, self.host & 0x60 == 0]
