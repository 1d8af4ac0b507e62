# SPDX-License-Identifier: MIT
"""i686's machine state: x86-64's, at 32 bits (each register the low half
of its 64-bit container, which no i686 instruction reads above), with the
System V i386 stack (the float argument above the return address) and the
x87's register stack and control word."""
import capstone
import z3

import registers
from i686 import fp_model as x87
from x86_64 import state as x64
from elf_image import ProverError
import symbolic

STACK = 0x7FFEFFFC  # the entry's esp: 12 mod 16, the return address pushed
RETURN = 0x5EEDF00D
CALLEE_SAVED = ["rbx", "rbp", "rsi", "rdi"]  # ebx, ebp, esi, edi
CALLER_SAVED = ["rax", "rcx", "rdx"]
# x on the stack above the return address, the result in st(0) (the target reads
# both); the callee-saved registers' low halves kept, esp popped on return
ABI = registers.Abi(argument=None, result=None, kept=registers.saved(x64.GPR, CALLEE_SAVED, size=32),
                    returned_sp=STACK + 4, align=16, sp=registers.Place(x64.GPR, "rsp"), sp_name="esp")


class Path(x64.Path):
    def __init__(self, pc):
        super().__init__(pc)
        self.stack = {}
        self.regs["rsp"] = z3.BitVecVal(STACK, 64)
        self.write_memory(STACK, z3.BitVecVal(RETURN, 32))
        self.write_memory(STACK + 4, z3.BitVec("entry_x", 32))
        self.fpu = []  # the x87 stack, st(0) last

    def copy(self):
        other = super().copy()
        other.fpu = list(self.fpu)
        return other


class Machine(x64.Machine):
    def __init__(self, image, outside):
        super().__init__(image, outside)
        self.cs = capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_32)
        self.cs.detail = True
        self.env = x87.Env(z3.BitVec("cw_rc", 2), z3.BitVec("cw_pc", 2),
                           {f: z3.Bool(f"cw_{f}_masked") for f in x87.FLAGS})
        self.assumptions = [self.env.pc != 1]  # 01 is reserved

    def run(self, entry):
        return symbolic.explore(self, Path(entry))

    def _memory_address(self, path, insn, op):
        mem = op.mem
        if mem.segment != 0:
            raise ProverError(f"segment override at {insn.address:#x}")
        address = z3.BitVecVal(mem.disp & 0xFFFFFFFF, 32)
        if mem.base:
            address = address + self.read_gpr(path, insn.reg_name(mem.base))
        if mem.index:
            address = address + self.read_gpr(path, insn.reg_name(mem.index)) * mem.scale
        if path is None:
            return z3.simplify(address).as_long()
        return z3.simplify(address)

    def load(self, path, insn, op, width):
        address = symbolic.concrete(self._memory_address(path, insn, op), f"address at {insn.address:#x}")
        if STACK - 4096 <= address <= STACK + 8:
            return path.read_memory(address, width)
        return z3.BitVecVal(self.image.constant(address, width // 8), width)

    def read_gpr(self, path, name):
        if path is None:
            raise ProverError(f"register {name} in a constant address")
        return super().read_gpr(path, name)

    def write(self, path, insn, op, value, merge=False):
        if op.type == x64.X.X86_OP_MEM:
            address = symbolic.concrete(self._memory_address(path, insn, op), f"store at {insn.address:#x}")
            # below the return address, or x's slot, which the callee owns
            if not (STACK - 4096 <= address < STACK or STACK + 4 <= address <= STACK + 8 - value.size() // 8):
                raise ProverError(f"a store outside the stack at {insn.address:#x}")
            path.write_memory(address, value)
            return
        super().write(path, insn, op, value, merge)
