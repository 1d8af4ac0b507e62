# SPDX-License-Identifier: MIT
"""Symbolic execution of AArch64 machine code, decoded by capstone, for the
bits of what it computes, the flags it raises and its traps: every path
from a function's entry to its return or a trap. An instruction, operand
or call it does not know is an error."""
import capstone
from capstone import arm64_const as A
import z3

import registers
import symbolic
from aarch64 import fp_model as fp
from elf_image import ProverError

STACK = 0x7FFF0000
RETURN = 0x5EEDF00D
CALLEE_SAVED = [f"x{i}" for i in range(19, 30)]
X, V = registers.Bank("x", 64), registers.Bank("v", 128, "v")
# x in s0 (v0's low word), the result there too; x19-x29 and d8-d15 kept; sp's
# alignment the hardware's own check (ops.py checks none)
ABI = registers.Abi(argument=registers.Place(V, 0, size=32), result=registers.Place(V, 0, size=32),
                    kept=registers.saved(X, CALLEE_SAVED) + registers.saved(V, range(8, 16), size=64),
                    returned_sp=STACK, align=16)
# Arm's conditions on NZCV by name, AArch32's as AArch64's
NZCV = {
    "eq": lambda f: f["Z"], "ne": lambda f: z3.Not(f["Z"]),
    "hs": lambda f: f["C"], "lo": lambda f: z3.Not(f["C"]),
    "mi": lambda f: f["N"], "pl": lambda f: z3.Not(f["N"]),
    "vs": lambda f: f["V"], "vc": lambda f: z3.Not(f["V"]),
    "hi": lambda f: z3.And(f["C"], z3.Not(f["Z"])),
    "ls": lambda f: z3.Or(z3.Not(f["C"]), f["Z"]),
    "ge": lambda f: f["N"] == f["V"], "lt": lambda f: f["N"] != f["V"],
    "gt": lambda f: z3.And(z3.Not(f["Z"]), f["N"] == f["V"]),
    "le": lambda f: z3.Or(f["Z"], f["N"] != f["V"]),
}
CONDITIONS = {getattr(A, "ARM64_CC_" + name.upper()): test for name, test in NZCV.items()}


class Path(registers.Path):
    COPIED = ("x", "v", "nzcv", "fpsr_at_calls")

    def __init__(self, pc):
        super().__init__(pc)
        self.x = {f"x{i}": z3.BitVec(f"entry_x{i}", 64) for i in range(31)}
        self.x["x30"] = z3.BitVecVal(RETURN, 64)
        self.sp = STACK
        self.v = [z3.BitVec(f"entry_v{i}", 128) for i in range(32)]
        self.nzcv = {f: z3.Bool(f"entry_{f}") for f in "NZCV"}
        self.fpsr = z3.BitVec("entry_fpsr", 8)  # the cumulative flags, FPSR's low byte
        self.fpsr_at_calls = []


class Machine(symbolic.CapstoneDecoder):
    """The state's access: decoding, registers, operands; ops.Executor adds the
    instruction table (step)."""

    def __init__(self, image, outside):
        super().__init__(image, outside, capstone.Cs(capstone.CS_ARCH_ARM64, capstone.CS_MODE_ARM))
        self.fpcr = z3.BitVec("fpcr", 64)
        self.env = fp.Env.of_word(self.fpcr)
        # The core's choice: trapped exception handling, its enables as
        # written, or none, its enables read as zero
        self.trapping = z3.Bool("trapping")
        # NEP (FEAT_AFP's): a scalar result's other elements kept, not zeroed
        self.nep = z3.Extract(2, 2, self.fpcr) == 1
        self.assumptions = [z3.Extract(1, 0, self.fpcr) == 0,  # FIZ, AH
                            z3.Or(self.trapping, self.env.enables == 0)]

    def run(self, entry):
        return symbolic.explore(self, Path(entry))

    # Registers.
    def get(self, path, name):
        if name in ("xzr", "wzr"):
            return z3.BitVecVal(0, 64 if name[0] == "x" else 32)
        if name in ("sp", "wsp"):
            return z3.BitVecVal(path.sp, 64 if name == "sp" else 32)
        if name[0] == "x":
            return path.x[name]
        if name[0] == "w":
            return z3.Extract(31, 0, path.x["x" + name[1:]])
        if name[0] in "sd" and name[1:].isdigit():
            return z3.Extract(31 if name[0] == "s" else 63, 0, path.v[int(name[1:])])
        raise ProverError(f"register {name}")

    def set(self, path, name, value):
        value = z3.simplify(value)
        if name in ("xzr", "wzr"):
            return
        if name == "sp":
            path.sp = symbolic.concrete(value, "sp")
        elif name[0] == "x":
            path.x[name] = value
        elif name[0] == "w":
            path.x["x" + name[1:]] = z3.ZeroExt(32, value)
        elif name[0] in "sd" and name[1:].isdigit():  # a scalar write clears the rest
            path.v[int(name[1:])] = z3.ZeroExt(128 - value.size(), value)
        else:
            raise ProverError(f"register {name}")

    def set_computed(self, path, name, value):
        """A scalar floating-point operation's result: where NEP is set the
        register's other bits are not cleared but the manual's merge, here
        any bits."""
        self.set(path, name, value)
        n, rest = int(name[1:]), symbolic.fresh(f"nep_{name}", 128 - value.size())
        path.v[n] = z3.simplify(z3.If(self.nep, z3.Concat(rest, value), path.v[n]))

    def operand(self, path, insn, op, width):
        """A source operand, shifted as its encoding says."""
        if op.type == A.ARM64_OP_IMM:
            value = z3.BitVecVal(op.imm & ((1 << width) - 1), width)
        elif op.type == A.ARM64_OP_REG:
            value = self.get(path, insn.reg_name(op.reg))
        else:
            raise ProverError(f"operand of {insn.mnemonic} at {insn.address:#x}")
        if op.ext:
            raise ProverError(f"an extended register at {insn.address:#x}")
        n = op.shift.value
        if op.shift.type == A.ARM64_SFT_LSL:
            value = value << n
        elif op.shift.type == A.ARM64_SFT_LSR:
            value = z3.LShR(value, n)
        elif op.shift.type == A.ARM64_SFT_ASR:
            value = value >> n
        elif op.shift.type not in (0, A.ARM64_SFT_INVALID):
            raise ProverError(f"shift at {insn.address:#x}")
        return value
