# SPDX-License-Identifier: MIT
"""Symbolic execution of x86-64 machine code, decoded by capstone: every
path from a function's entry to its return, each a set of solver terms.
An instruction, operand or call it does not know is an error naming it."""
import capstone
from capstone import x86_const as X
import z3

import registers
import symbolic
from x86_64 import fp_model as sse
from elf_image import ProverError

GPRS = ["rax", "rbx", "rcx", "rdx", "rsi", "rdi", "rbp", "rsp"] + [f"r{i}" for i in range(8, 16)]
CALLEE_SAVED = ["rbx", "rbp", "r12", "r13", "r14", "r15"]
CALLER_SAVED = ["rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11"]
STACK = 0x7FFEFFF8  # the entry's stack pointer: 8 mod 16, as the ABI has it after a call
RETURN = 0x5EEDF00D  # the caller's return address
# What a resolver calls to read the CPU: its effect is on the data it
# writes, which the resolver then reads as anything at all.
CPU_READERS = {"__cpu_indicator_init"}
GPR, XMM = registers.Bank("regs", 64), registers.Bank("xmm", 128, "xmm")
# x and the result in xmm0's low 32 bits; rsp popped on return, 0 mod 16 at a call
ABI = registers.Abi(argument=registers.Place(XMM, 0, size=32), result=registers.Place(XMM, 0, size=32),
                    kept=registers.saved(GPR, CALLEE_SAVED), returned_sp=STACK + 8, align=16,
                    sp=registers.Place(GPR, "rsp"), sp_name="rsp")


def _register_names():
    names = {}
    legacy = {"rax": "a", "rbx": "b", "rcx": "c", "rdx": "d"}
    for reg in GPRS:
        names[reg] = (reg, 64)
        if reg in legacy:
            short = legacy[reg]
            names.update({f"e{short}x": (reg, 32), f"{short}x": (reg, 16), f"{short}l": (reg, 8)})
        elif reg.startswith("r") and reg[1:].isdigit():
            names.update({reg + "d": (reg, 32), reg + "w": (reg, 16), reg + "b": (reg, 8)})
        else:
            names.update({"e" + reg[1:]: (reg, 32), reg[1:]: (reg, 16), reg[1:] + "l": (reg, 8)})
    return names


NAMES = _register_names()
CONDITIONS = {
    "o": lambda f: f["OF"], "no": lambda f: z3.Not(f["OF"]),
    "b": lambda f: f["CF"], "ae": lambda f: z3.Not(f["CF"]),
    "e": lambda f: f["ZF"], "ne": lambda f: z3.Not(f["ZF"]),
    "be": lambda f: z3.Or(f["CF"], f["ZF"]), "a": lambda f: z3.Not(z3.Or(f["CF"], f["ZF"])),
    "s": lambda f: f["SF"], "ns": lambda f: z3.Not(f["SF"]),
    "p": lambda f: f["PF"], "np": lambda f: z3.Not(f["PF"]),
    "l": lambda f: f["SF"] != f["OF"], "ge": lambda f: f["SF"] == f["OF"],
    "le": lambda f: z3.Or(f["ZF"], f["SF"] != f["OF"]),
    "g": lambda f: z3.And(z3.Not(f["ZF"]), f["SF"] == f["OF"]),
}
SSE_MOVES = {"movaps", "movapd", "movdqa", "movups", "movupd"}
SSE_LOGIC = {"xorps": "xor", "xorpd": "xor", "pxor": "xor", "andps": "and", "andpd": "and",
             "pand": "and", "orps": "or", "orpd": "or", "por": "or", "andnps": "andn",
             "andnpd": "andn", "pandn": "andn"}


class Path(registers.Path):
    """One path's state; `events` is what the prover's property reads."""
    COPIED = ("regs", "xmm", "flags")

    def __init__(self, pc):
        super().__init__(pc)
        self.regs = {r: z3.BitVec("entry_" + r, 64) for r in GPRS}
        self.regs["rsp"] = z3.BitVecVal(STACK, 64)
        self.xmm = [z3.BitVec(f"entry_xmm{i}", 128) for i in range(16)]
        self.flags = {f: symbolic.fresh_bool("entry_" + f) for f in ("CF", "ZF", "SF", "OF", "PF")}
        self.phase = "before"
        self.raised = {"before": {}, "after": {}}
        self.trap = None  # (phase, flags in MXCSR at the trap) where the path traps
        self.write_memory(STACK, z3.BitVecVal(RETURN, 64))

    def copy(self):
        other = super().copy()
        other.raised = {p: dict(v) for p, v in self.raised.items()}
        return other

    def write_memory(self, address, value):
        for i in range(value.size() // 8):
            self.stack[address + i] = z3.Extract(8 * i + 7, 8 * i, value)

    def read_memory(self, address, width):
        parts = [self.stack.get(address + i) for i in range(width // 8)]
        parts = [p if p is not None else symbolic.fresh("unwritten_stack", 8) for p in parts]
        return z3.simplify(z3.Concat(*reversed(parts))) if len(parts) > 1 else parts[0]


class Machine(symbolic.CapstoneDecoder):
    """The state's access for every path of a function of an image: decoding,
    operands, memory; calls to `outside` are the host's routine. ops.Executor
    adds the instruction table (step)."""
    WIDTH = 16

    def __init__(self, image, outside):
        super().__init__(image, outside, capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_64))
        self.env = sse.Env.free()
        self.resolving = False  # running a resolver: its loads of data are free

    def name_of(self, address):
        """The outside name a call or jump to address reaches, or None."""
        if address in self.image.names:
            return self.image.names[address]
        slots = getattr(self.image, "slots", {})
        insn = self.decode(address)
        if insn.mnemonic == "endbr64":
            insn = self.decode(address + insn.size)
        if insn.mnemonic in ("jmp", "bnd jmp") and insn.operands[0].type == X.X86_OP_MEM:
            slot = self._memory_address(None, insn, insn.operands[0])
            if slot in slots:
                return slots[slot]
        return None

    def run(self, entry):
        return symbolic.explore(self, Path(entry))

    def symbol_at(self, address):
        """The name of the function of the image at address, or None."""
        return next((n for n, a in self.image.symbols.items() if a == address), None)

    def bound(self, resolver):
        """Every path of a GNU indirect function's resolver, run like any
        code, with what it returns: the address the name is bound to. What
        it reads of the CPU (CPU_READERS, its data) is free."""
        self.resolving = True
        try:
            return [(path, path.regs["rax"]) for path in symbolic.explore(self, Path(resolver))]
        finally:
            self.resolving = False

    def resolved(self, resolver, size):
        """The functions a GNU indirect function's resolver takes the address
        of (lea of a function's address): what it may bind the name to."""
        functions = {address: name for name, address in self.image.symbols.items()}
        found = {}
        for insn in self.cs.disasm(self.image.code(resolver, size), resolver):
            if insn.mnemonic == "lea" and insn.operands[1].mem.base == X.X86_REG_RIP:
                target = insn.address + insn.size + insn.operands[1].mem.disp
                if target in functions:
                    found[functions[target]] = target
        return sorted(found.items())

    # Operands.
    def _memory_address(self, path, insn, op):
        mem = op.mem
        if mem.segment != 0:
            raise ProverError(f"segment override at {insn.address:#x}")
        if mem.base == X.X86_REG_RIP:
            address = z3.BitVecVal(insn.address + insn.size + mem.disp, 64)
        else:
            address = z3.BitVecVal(mem.disp, 64)
            if mem.base:
                address = address + self.read_gpr(path, insn.reg_name(mem.base))
            if mem.index:
                address = address + self.read_gpr(path, insn.reg_name(mem.index)) * mem.scale
        return z3.simplify(address) if path is not None else address.as_long()

    def load(self, path, insn, op, width):
        address = symbolic.concrete(self._memory_address(path, insn, op), f"address at {insn.address:#x}")
        if STACK - 4096 <= address <= STACK + 64:
            return path.read_memory(address, width)
        try:
            return z3.BitVecVal(self.image.constant(address, width // 8), width)
        except ProverError:
            if not self.resolving:
                raise
            return symbolic.fresh("cpu_data", width)

    def read_gpr(self, path, name):
        if name not in NAMES:
            raise ProverError(f"register {name}")
        reg, width = NAMES[name]
        return z3.Extract(width - 1, 0, path.regs[reg]) if width < 64 else path.regs[reg]

    def write_gpr(self, path, name, value):
        reg, width = NAMES[name]
        if width == 32:
            value = z3.ZeroExt(32, value)  # a 32-bit write clears the upper half
        elif width < 64:
            value = z3.Concat(z3.Extract(63, width, path.regs[reg]), value)
        path.regs[reg] = z3.simplify(value)

    def read(self, path, insn, op, width=None):
        width = width or op.size * 8
        if op.type == X.X86_OP_IMM:
            return z3.BitVecVal(op.imm & ((1 << width) - 1), width)
        if op.type == X.X86_OP_REG:
            name = insn.reg_name(op.reg)
            if name.startswith("xmm"):
                return z3.Extract(width - 1, 0, path.xmm[int(name[3:])])
            return self.read_gpr(path, name)
        if op.type == X.X86_OP_MEM:
            return self.load(path, insn, op, width)
        raise ProverError(f"operand of {insn.mnemonic} at {insn.address:#x}")

    def write(self, path, insn, op, value, merge=False):
        if op.type == X.X86_OP_REG:
            name = insn.reg_name(op.reg)
            if name.startswith("xmm"):
                index, old = int(name[3:]), path.xmm[int(name[3:])]
                if value.size() < 128:
                    upper = (z3.Extract(127, value.size(), old) if merge
                             else z3.BitVecVal(0, 128 - value.size()))
                    value = z3.Concat(upper, value)
                path.xmm[index] = z3.simplify(value)
                return
            self.write_gpr(path, name, value)
            return
        if op.type == X.X86_OP_MEM:
            address = symbolic.concrete(self._memory_address(path, insn, op), f"store at {insn.address:#x}")
            if STACK <= address <= STACK + 64:  # a breach, not a model's limit: where it leads is moot
                path.faults.append(f"stores at {insn.address:#x} over its return address or its "
                                   f"caller's frame (rsp + {address - STACK} on entry)")
            elif not STACK - 4096 <= address < STACK:
                raise ProverError(f"a store outside the stack at {insn.address:#x}")
            path.write_memory(address, value)
            return
        raise ProverError(f"destination of {insn.mnemonic} at {insn.address:#x}")
