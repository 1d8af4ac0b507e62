# SPDX-License-Identifier: MIT
"""Symbolic execution of 64-bit little-endian Power machine code (the ELFv2
ABI), read by this folder's decoder, for the bits of what it computes, the
FPSCR and its traps: every path from a function's global entry to its
return or its first trap. An instruction, operand or call it does not know
is an error. Of the VSX registers, doubleword 0 of vs0-vs31 (the FPRs) is
held: the code reads no other part."""
import z3

import symbolic
from ppc64le import decode
from ppc64le import fp_model as fp

STACK = 0x7FFF0000
RETURN = 0x5EEDF00C
CALLEE_SAVED = [f"r{i}" for i in range(14, 32)]
FP_CALLEE_SAVED = [f"f{i}" for i in range(14, 32)]
CR_CALLEE_SAVED = [2, 3, 4]
VOLATILE = ["r0"] + [f"r{i}" for i in range(3, 13)]


class Path:
    def __init__(self, pc):
        self.pc = pc
        self.r = {f"r{i}": z3.BitVec(f"entry_r{i}", 64) for i in range(32) if i != 1}
        self.r["r12"] = z3.BitVecVal(pc, 64)  # the global entry's address, as the ABI has it
        self.sp = STACK
        self.f = {f"f{i}": z3.BitVec(f"entry_f{i}", 64) for i in range(32)}
        self.cr = [z3.BitVec(f"entry_cr{i}", 4) for i in range(8)]
        self.lr, self.ctr = z3.BitVecVal(RETURN, 64), z3.BitVec("entry_ctr", 64)
        self.so = z3.BitVec("entry_so", 1)  # XER's SO, which a record form copies into CR0
        self.fpscr = z3.BitVec("entry_fpscr", 32)
        self.stack, self.condition, self.calls, self.steps = {}, [], [], 0
        self.fpscr_at_calls, self.faults, self.trap = [], [], None

    def copy(self):
        other = Path.__new__(Path)
        other.__dict__ = dict(self.__dict__)
        other.r, other.f, other.cr = dict(self.r), dict(self.f), list(self.cr)
        other.stack, other.condition, other.calls = dict(self.stack), list(self.condition), list(self.calls)
        other.fpscr_at_calls, other.faults = list(self.fpscr_at_calls), list(self.faults)
        return other


class Machine(symbolic.OwnDecoder, symbolic.Registers):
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
