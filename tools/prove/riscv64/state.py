# SPDX-License-Identifier: MIT
"""Symbolic execution of RV64GC machine code (lp64d ABI), read by this
folder's decoder (capstone 4 has no RISC-V), for the bits of what it
computes and fflags: every path from a function's entry to its return. An
instruction, operand or call it does not know is an error."""
import z3

import symbolic
from riscv64 import decode
from riscv64 import fp_model as fp

STACK = 0x7FFF0000
RETURN = 0x5EEDF00C
CALLEE_SAVED = ["s0", "s1"] + [f"s{i}" for i in range(2, 12)]
FP_CALLEE_SAVED = ["fs0", "fs1"] + [f"fs{i}" for i in range(2, 12)]


class Path:
    def __init__(self, pc):
        self.pc = pc
        self.x = {name: z3.BitVec("entry_" + name, 64) for name in decode.X[1:] if name != "sp"}
        self.x["ra"] = z3.BitVecVal(RETURN, 64)
        self.sp = STACK
        self.f = {name: z3.BitVec("entry_" + name, 64) for name in decode.F}
        self.fflags = z3.BitVec("entry_fflags", 5)
        self.stack, self.condition, self.calls, self.steps = {}, [], [], 0
        self.fflags_at_calls, self.faults = [], []

    def copy(self):
        other = Path.__new__(Path)
        other.__dict__ = dict(self.__dict__)
        other.x, other.f = dict(self.x), dict(self.f)
        other.stack, other.condition, other.calls = dict(self.stack), list(self.condition), list(self.calls)
        other.fflags_at_calls, other.faults = list(self.fflags_at_calls), list(self.faults)
        return other


class Machine(symbolic.OwnDecoder, symbolic.Registers):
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
