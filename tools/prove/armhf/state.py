# SPDX-License-Identifier: MIT
"""Symbolic execution of 32-bit Arm (Thumb-2, VFP, hard-float ABI) machine
code, decoded by capstone, for the bits of what it computes, FPSCR's
cumulative flags and its traps: every path from a function's entry to its
return or a trap. An instruction, operand or call it does not know is an
error."""
import capstone
from capstone import arm_const as A
import z3

import registers
import symbolic
from aarch64 import state as a64
from armhf import fp_model as fp
from elf_image import ProverError

STACK = 0x7FFF0000
RETURN = 0x5EEDF00C  # the caller's, in Thumb state (bit 0 set by bl)
CALLEE_SAVED = [f"r{i}" for i in range(4, 12)]
R, D = registers.Bank("r", 32), registers.Bank("d", 64, "d")
# x in d0 (widened there by the code), the result in s0 (d0's low half); r4-r11 and d8-d15 kept
ABI = registers.Abi(argument=registers.Place(D, 0, size=32), result=registers.Place(D, 0, size=32),
                    kept=registers.saved(R, CALLEE_SAVED) + registers.saved(D, range(8, 16)),
                    returned_sp=STACK, align=8)
ALIASES = {"sb": "r9", "sl": "r10", "fp": "r11", "ip": "r12", "r13": "sp", "r14": "lr"}
CONDITIONS = {getattr(A, "ARM_CC_" + name.upper()): test for name, test in a64.NZCV.items()}
# An IT block's conditions by name, for its then (t) and else (e) slots.
COND_NAMES = {name: getattr(A, "ARM_CC_" + name.upper()) for name in a64.NZCV}
COND_NAMES.update(cs=A.ARM_CC_HS, cc=A.ARM_CC_LO)
INVERSE = {A.ARM_CC_EQ: A.ARM_CC_NE, A.ARM_CC_HS: A.ARM_CC_LO, A.ARM_CC_MI: A.ARM_CC_PL,
           A.ARM_CC_VS: A.ARM_CC_VC, A.ARM_CC_HI: A.ARM_CC_LS, A.ARM_CC_GE: A.ARM_CC_LT,
           A.ARM_CC_GT: A.ARM_CC_LE}
INVERSE.update({v: k for k, v in INVERSE.items()})


class Path(registers.Path):
    COPIED = ("r", "d", "nzcv", "fpsr_at_calls", "it")

    def __init__(self, pc):
        super().__init__(pc)
        self.r = {f"r{i}": z3.BitVec(f"entry_r{i}", 32) for i in range(13)}
        self.r["lr"] = z3.BitVecVal(RETURN | 1, 32)
        self.sp = STACK
        self.d = [z3.BitVec(f"entry_d{i}", 64) for i in range(32)]
        self.nzcv = {f: z3.Bool(f"entry_{f}") for f in "NZCV"}
        self.fpscr_nzcv = z3.BitVec("entry_fpscr_nzcv", 4)
        self.fpsr = z3.BitVec("entry_fpsr", 8)  # the cumulative flags, FPSCR's low byte
        self.fpsr_at_calls, self.it = [], []


class Machine(symbolic.CapstoneDecoder):
    """The state's access: decoding, registers, operands; ops.Executor adds the
    instruction table (step)."""

    def __init__(self, image, outside):
        super().__init__(image, outside, capstone.Cs(capstone.CS_ARCH_ARM, capstone.CS_MODE_THUMB))
        self.fpscr = z3.BitVec("fpscr", 32)  # its controls; the flags are the path's
        self.env = fp.Env.of_word(self.fpscr)
        # The core's choice: trapped exception handling, its enables (bits
        # 8-12, 15) as written, or none, its enables read as zero
        self.trapping = z3.Bool("trapping")
        # The ABI's Len and Stride zero; the reserved bits and the flags'
        # places zero (the flags are the path's).
        self.assumptions = [self.fpscr & 0x003F60FF == 0, z3.Or(self.trapping, self.env.enables == 0)]

    def run(self, entry):
        if "gl_sqrt" in self.image.symbols and "gl_sqrt" not in self.image.thumb:
            raise ProverError("gl_sqrt is Arm-state code, and this model is Thumb-2's")
        return symbolic.explore(self, Path(entry & ~1))

    def fpscr_word(self, path):
        """FPSCR as vmrs reads it: the controls, the compare's NZCV, the flags."""
        return (self.fpscr & 0x0FFFFF60) | z3.ZeroExt(24, path.fpsr) | (z3.ZeroExt(28, path.fpscr_nzcv) << 28)

    # Registers.
    def get(self, path, name):
        name = ALIASES.get(name, name)
        if name == "sp":
            return z3.BitVecVal(path.sp, 32)
        if name in path.r:
            return path.r[name]
        if name[0] == "d" and name[1:].isdigit():
            return path.d[int(name[1:])]
        if name[0] == "s" and name[1:].isdigit():
            n = int(name[1:])
            return z3.Extract(31 + 32 * (n & 1), 32 * (n & 1), path.d[n >> 1])
        raise ProverError(f"register {name}")

    def set(self, path, name, value):
        value = z3.simplify(value)
        name = ALIASES.get(name, name)
        if name == "sp":
            path.sp = symbolic.concrete(value, "sp")
        elif name == "pc":
            raise ProverError("a write of pc")
        elif name in path.r:
            path.r[name] = value
        elif name[0] == "d" and name[1:].isdigit():
            path.d[int(name[1:])] = value
        elif name[0] == "s" and name[1:].isdigit():  # the other half of its d kept
            n = int(name[1:])
            d = path.d[n >> 1]
            path.d[n >> 1] = z3.simplify(z3.Concat(z3.Extract(63, 32, d), value) if n & 1 == 0
                                         else z3.Concat(value, z3.Extract(31, 0, d)))
        else:
            raise ProverError(f"register {name}")

    def operand(self, path, insn, op):
        """A source operand and its shifter's carry (None: the carry kept), as
        its encoding says."""
        if op.type == A.ARM_OP_IMM:
            imm = op.imm & 0xFFFFFFFF
            return z3.BitVecVal(imm, 32), _immediate_carry(imm)
        if op.type != A.ARM_OP_REG:
            raise ProverError(f"operand of {insn.mnemonic} at {insn.address:#x}")
        value = self.get(path, insn.reg_name(op.reg))
        kind, n = op.shift.type, op.shift.value
        if kind in (0, A.ARM_SFT_INVALID) or (n == 0 and kind == A.ARM_SFT_LSL):
            return value, None
        if not 0 < n < 32:
            raise ProverError(f"a shift by {n} at {insn.address:#x}")
        bit = lambda k: z3.Extract(k, k, value) == 1
        if kind == A.ARM_SFT_LSL:
            return value << n, bit(32 - n)
        if kind == A.ARM_SFT_LSR:
            return z3.LShR(value, n), bit(n - 1)
        if kind == A.ARM_SFT_ASR:
            return value >> n, bit(n - 1)
        raise ProverError(f"shift at {insn.address:#x}")


def _immediate_carry(imm):
    """A modified immediate's carry out: kept where it is a byte or a
    byte repeated, else the constant's top bit (ThumbExpandImm_C)."""
    low, second = imm & 0xFF, imm >> 8 & 0xFF
    if imm in (low, low * 0x00010001, second * 0x01000100, low * 0x01010101):
        return None
    return z3.BoolVal(bool(imm >> 31))
