# SPDX-License-Identifier: MIT
"""Symbolic execution of MIPS64 release 2 machine code (little-endian, the
n64 ABI, 64-bit FPRs), decoded by capstone, for the bits of what it
computes: every path from a function's entry to its return. A branch's or
jump's delay slot runs before it transfers, as the hardware runs it. An
instruction, operand or call it does not know is an error. The FCSR is the
path's (its controls the entry's: the code writes none), ending a path
where an instruction traps."""
import capstone
from capstone import mips_const as M
import z3

import registers
import symbolic
from elf_image import ProverError
from mips64el import fp_model as fp

STACK = 0x7FFF0000
RETURN = 0x5EEDF00C
# capstone's names, o32's: n64's s0-s7, gp and fp (s8); f24-f31
CALLEE_SAVED = [f"s{i}" for i in range(8)] + ["gp", "fp"]
FP_CALLEE_SAVED = [f"f{i}" for i in range(24, 32)]
NAMES = ["zero", "at", "v0", "v1", "a0", "a1", "a2", "a3"] + [f"t{i}" for i in range(8)] + \
    [f"s{i}" for i in range(8)] + ["t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"]
X, F = registers.Bank("x", 64), registers.Bank("f", 64)
# x in f12 and the result in f0, each the register's low word
ABI = registers.Abi(argument=registers.Place(F, "f12", size=32), result=registers.Place(F, "f0", size=32),
                    kept=registers.saved(X, CALLEE_SAVED) + registers.saved(F, FP_CALLEE_SAVED),
                    returned_sp=STACK, align=16)
VOLATILE = [n for n in NAMES if n not in CALLEE_SAVED + ["zero", "sp"]]


class Path(registers.Path):
    COPIED = ("x", "f", "fcsr_at_calls")

    def __init__(self, pc):
        super().__init__(pc)
        self.x = {n: z3.BitVec("entry_" + n, 64) for n in NAMES if n not in ("zero", "sp")}
        self.x["ra"] = z3.BitVecVal(RETURN, 64)
        self.x["t9"] = z3.BitVecVal(pc, 64)  # a PIC function's own address, as the ABI has it
        self.sp = STACK
        self.f = {f"f{i}": z3.BitVec(f"entry_f{i}", 64) for i in range(32)}
        self.fcc = z3.Bool("entry_fcc0")
        self.fcsr, self.fcsr_at_calls, self.trap = z3.BitVec("fcsr", 32), [], None


class Machine(symbolic.CapstoneDecoder, registers.ByName):
    """The state's access: decoding, registers, operands; ops.Executor adds the
    instruction table (step)."""

    def __init__(self, image, outside):
        mode = capstone.CS_MODE_MIPS64 | capstone.CS_MODE_LITTLE_ENDIAN
        super().__init__(image, outside, capstone.Cs(capstone.CS_ARCH_MIPS, mode))
        # the FCSR on entry, and as the host leaves it: its controls kept
        self.fcsr, self.host = z3.BitVec("fcsr", 32), z3.BitVec("host_fcsr", 32)
        self.env = fp.Env(self.fcsr)
        self.assumptions = [fp.consistent(self.fcsr), fp.consistent(self.host),
                            self.host & fp.CONTROLS == self.fcsr & fp.CONTROLS]

    def run(self, entry):
        return symbolic.explore(self, Path(entry))

    def operands(self, insn):
        """Each operand: a register's name, an integer, or (base, displacement)."""
        found = []
        for op in insn.operands:
            if op.type == M.MIPS_OP_REG:
                found.append(self.cs.reg_name(op.reg))
            elif op.type == M.MIPS_OP_IMM:
                found.append(op.imm)
            elif op.type == M.MIPS_OP_MEM:
                found.append((self.cs.reg_name(op.mem.base), op.mem.disp))
            else:
                raise ProverError(f"an operand of {insn.mnemonic} at {insn.address:#x}")
        return found
