# SPDX-License-Identifier: MIT
"""Symbolic execution of z/Architecture machine code (the s390x ELF ABI),
read by this folder's decoder, for the bits of what it computes, the
condition code, the FPC and its traps: every path from a function's entry
to its return or its first trap. Memory is big-endian. An instruction,
operand or call it does not know is an error."""
import z3

import registers
import symbolic
from s390x import decode
from s390x import fp_model as fp

STACK = 0x7FFF0000
RETURN = 0x5EEDF00C
CALLEE_SAVED = [f"%r{i}" for i in range(6, 14)]
FP_CALLEE_SAVED = [f"%f{i}" for i in range(8, 16)]
R, F = registers.Bank("r", 64), registers.Bank("f", 64)
# a float is f0's left half, x widened there and the result narrowed there
ABI = registers.Abi(argument=registers.Place(F, "%f0", 32, 32), result=registers.Place(F, "%f0", 32, 32),
                    kept=registers.saved(R, CALLEE_SAVED) + registers.saved(F, FP_CALLEE_SAVED),
                    returned_sp=STACK, align=8, sp_name="r15")
VOLATILE = [f"%r{i}" for i in range(6)] + ["%r14"]
FPC_VALID = 0xFCFCFF77  # SFPC refuses the other bits


class Path(registers.Path):
    COPIED = ("r", "f", "fpc_at_calls")

    def __init__(self, pc):
        super().__init__(pc)
        self.r = {f"%r{i}": z3.BitVec(f"entry_r{i}", 64) for i in range(15)}
        self.r["%r14"] = z3.BitVecVal(RETURN, 64)
        self.sp = STACK
        self.f = {f"%f{i}": z3.BitVec(f"entry_f{i}", 64) for i in range(16)}
        self.cc = z3.BitVec("entry_cc", 2)
        self.fpc = z3.BitVec("entry_fpc", 32)
        self.fpc_at_calls, self.trap = [], None


def valid(fpc):
    """An FPC a program can hold: no reserved bit, a BFP rounding mode of 0-3 or 7."""
    mode = z3.Extract(2, 0, fpc)
    return z3.And(fpc & ~FPC_VALID == 0, z3.Or(z3.ULE(mode, 3), mode == 7))


class Machine(symbolic.OwnDecoder, registers.ByName):
    """The state's access: decoding, registers; ops.Executor adds the
    instruction table (step)."""
    DECODER, WIDTH = decode, 6
    SP, ZERO, BANKS = "%r15", (0,), ("r", "f")  # 0: no base or index

    def __init__(self, image, outside):
        self.image, self.outside = image, outside
        self.entry_fpc = z3.BitVec("entry_fpc", 32)
        self.env = fp.Env(self.entry_fpc)  # the code writes no mask nor mode
        self.assumptions = [valid(self.entry_fpc)]
        self.cache = {}

    def run(self, entry):
        return symbolic.explore(self, Path(entry))
