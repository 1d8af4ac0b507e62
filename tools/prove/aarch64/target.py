# SPDX-License-Identifier: MIT
"""What AArch64's gl_sqrt owes: one call of _vorn_sqrt with x exactly, and
the double it returns narrowed to nearest, ties to even (a NaN for a NaN);
FPSR's cumulative flags as the plain form leaves them, at the call and at
the return; for every float x, returned double, FPCR value, FPSR's flags on
entry and flags the host leaves."""
import z3

import contract
from aarch64 import fp_model as fp
from aarch64 import ops
from aarch64 import state as a64

FPCR = contract.Control("FPCR", "#x", fp.rmode, fp.MODES, fp.SETTINGS)


class Target(contract.Cumulative, contract.Contract):
    name = "aarch64"
    proves = ("for every float x, every double d _vorn_sqrt returns, every FPCR value (4 rounding "
              "modes, FZ, DN) and all FPSR flags on entry and from the host: one call, with x "
              "exactly; d narrowed to nearest, ties to even; FPSR's cumulative flags the plain "
              "form's before and after the call")
    assumed = (fp.ASSUMED + "; the host's _vorn_sqrt keeps FPCR, x19-x29, sp and d8-d15, and "
               "leaves FPSR's flags as a function of its argument and the flags it is given; "
               "the hardware narrows a NaN to a NaN and raises the flags the model says")
    EXECUTOR, ABI, TABLE, CONTROL = ops.Executor, a64.ABI, fp.FLAG_NAMES, FPCR

    def __init__(self, image, outside):
        super().__init__(image, outside)
        env = self.executor.env
        self.entry, self.host = z3.BitVec("entry_fpsr", 8), z3.BitVec("host_fpsr", 8)
        self.plain_before = self.entry | fp.fcvt_widen(env, self.x)[1]
        self.plain_after = self.host | fp.fcvt_narrow(env, self.d)[1]
