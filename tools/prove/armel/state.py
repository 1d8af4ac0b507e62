# SPDX-License-Identifier: MIT
"""Symbolic execution of 32-bit Arm code in Arm state under the soft-float
ABI (armel), decoded by capstone: armhf's machine and path, in Arm state,
where a return goes back to Arm state and every instruction must be
unconditional. An instruction, operand or call it does not know is an
error."""
import capstone
import z3

import registers
import symbolic
from armhf import state as thumb
from elf_image import ProverError

STACK, RETURN, CALLEE_SAVED = thumb.STACK, thumb.RETURN, thumb.CALLEE_SAVED
# x in r0, the double passed and returned in r0 and r1, the float returned in r0; r4-r11 kept
ABI = registers.Abi(argument=registers.Place(thumb.R, "r0"), result=registers.Place(thumb.R, "r0"),
                    kept=registers.saved(thumb.R, CALLEE_SAVED), returned_sp=STACK, align=8)


class Machine(thumb.Machine):
    def __init__(self, image, outside):
        super().__init__(image, outside)
        self.cs = capstone.Cs(capstone.CS_ARCH_ARM, capstone.CS_MODE_ARM)
        self.cs.detail = True
        self.assumptions = []  # no control register

    def run(self, entry):
        if "gl_sqrt" in self.image.thumb:
            raise ProverError("gl_sqrt is Thumb code, and this model is Arm state's")
        path = thumb.Path(entry)
        path.r["lr"] = z3.BitVecVal(RETURN, 32)  # the caller's, in Arm state
        return symbolic.explore(self, path)
