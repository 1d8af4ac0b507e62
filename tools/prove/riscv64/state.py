# SPDX-License-Identifier: MIT
"""Symbolic execution of RV64GC machine code (lp64d ABI), read by this
folder's decoder (capstone 4 has no RISC-V), for the bits of what it
computes and fflags: every path from a function's entry to its return. An
instruction, operand or call it does not know is an error."""
import z3

import registers
import symbolic
from riscv64 import decode
from riscv64 import fp_model as fp

STACK = 0x7FFF0000
RETURN = 0x5EEDF00C
CALLEE_SAVED = ["s0", "s1"] + [f"s{i}" for i in range(2, 12)]
FP_CALLEE_SAVED = ["fs0", "fs1"] + [f"fs{i}" for i in range(2, 12)]
X, F = registers.Bank("x", 64), registers.Bank("f", 64)
# x NaN-boxed in fa0, the result NaN-boxed there too: the target reads all of it
ABI = registers.Abi(argument=registers.Place(F, "fa0"), result=registers.Place(F, "fa0"),
                    kept=registers.saved(X, CALLEE_SAVED) + registers.saved(F, FP_CALLEE_SAVED),
                    returned_sp=STACK, align=16)


class Path(registers.Path):
    COPIED = ("x", "f", "fflags_at_calls")

    def __init__(self, pc):
        super().__init__(pc)
        self.x = {name: z3.BitVec("entry_" + name, 64) for name in decode.X[1:] if name != "sp"}
        self.x["ra"] = z3.BitVecVal(RETURN, 64)
        self.sp = STACK
        self.f = {name: z3.BitVec("entry_" + name, 64) for name in decode.F}
        self.fflags = z3.BitVec("entry_fflags", 5)
        self.fflags_at_calls = []


class Machine(symbolic.OwnDecoder, registers.ByName):
    """The state's access: decoding, registers; ops.Executor adds the
    instruction table (step)."""
    DECODER = decode

    def __init__(self, image, outside):
        self.image, self.outside = image, outside
        self.frm = z3.BitVec("frm", 3)
        self.env = fp.Env(self.frm)
        self.assumptions = [z3.ULE(self.frm, 4)]
        self.cache = {}

    def run(self, entry):
        return symbolic.explore(self, Path(entry))
