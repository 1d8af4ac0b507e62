# SPDX-License-Identifier: MIT
"""Symbolic execution of 64-bit little-endian Power machine code (the ELFv2
ABI), read by this folder's decoder, for the bits of what it computes, the
FPSCR and its traps: every path from a function's global entry to its
return or its first trap. An instruction, operand or call it does not know
is an error. Of the VSX registers, doubleword 0 of vs0-vs31 (the FPRs) is
held: the code reads no other part."""
import z3

import registers
import symbolic
from ppc64le import decode
from ppc64le import fp_model as fp

STACK = 0x7FFF0000
RETURN = 0x5EEDF00C
CALLEE_SAVED = [f"r{i}" for i in range(14, 32)]
FP_CALLEE_SAVED = [f"f{i}" for i in range(14, 32)]
CR_CALLEE_SAVED = [2, 3, 4]
R, F, CR = registers.Bank("r", 64), registers.Bank("f", 64), registers.Bank("cr", 4, "cr")
# x in f1 in double format (the target's assumption), the result there too
ABI = registers.Abi(argument=None, result=registers.Place(F, "f1"),
                    kept=(registers.saved(R, CALLEE_SAVED) + registers.saved(F, FP_CALLEE_SAVED)
                          + registers.saved(CR, CR_CALLEE_SAVED)),
                    returned_sp=STACK, align=16, sp_name="r1")
VOLATILE = ["r0"] + [f"r{i}" for i in range(3, 13)]


class Path(registers.Path):
    COPIED = ("r", "f", "cr", "fpscr_at_calls")

    def __init__(self, pc):
        super().__init__(pc)
        self.r = {f"r{i}": z3.BitVec(f"entry_r{i}", 64) for i in range(32) if i != 1}
        self.r["r12"] = z3.BitVecVal(pc, 64)  # the global entry's address, as the ABI has it
        self.sp = STACK
        self.f = {f"f{i}": z3.BitVec(f"entry_f{i}", 64) for i in range(32)}
        self.cr = [z3.BitVec(f"entry_cr{i}", 4) for i in range(8)]
        self.lr, self.ctr = z3.BitVecVal(RETURN, 64), z3.BitVec("entry_ctr", 64)
        self.so = z3.BitVec("entry_so", 1)  # XER's SO, which a record form copies into CR0
        self.fpscr = z3.BitVec("entry_fpscr", 32)
        self.fpscr_at_calls, self.trap = [], None


class Machine(symbolic.OwnDecoder, registers.ByName):
    """The state's access: decoding, registers; ops.Executor adds the
    instruction table (step)."""
    DECODER = decode
    # r1 the stack pointer; register 0 as a base or addend reads 0; vs0-vs31's doubleword 0 the FPRs
    SP, ZERO, BANKS, ALIASES = "r1", (0,), ("r", "f"), {f"vs{i}": f"f{i}" for i in range(32)}

    def __init__(self, image, outside):
        self.image, self.outside = image, outside
        self.entry_fpscr = z3.BitVec("entry_fpscr", 32)
        self.env = fp.Env(z3.Extract(7, 0, self.entry_fpscr))  # the code writes no control
        self.assumptions = [fp.consistent(self.entry_fpscr)]
        self.cache = {}

    def run(self, entry):
        return symbolic.explore(self, Path(entry))
