# SPDX-License-Identifier: MIT
"""What each RV64GC instruction the module's code uses does to a path, as
the RISC-V manual (volume I) gives it; a compressed one is its base
instruction's. Memory is the stack (sp-relative) or a constant the image
holds (an auipc's address)."""
import z3

import registers
import symbolic
from elf_image import ProverError
from riscv64 import fp_model as fp
from riscv64 import state as rv

SEXT32 = lambda v: z3.SignExt(32, z3.Extract(31, 0, v))  # noqa: E731
ARITHMETIC = {
    "add": lambda a, b: a + b, "sub": lambda a, b: a - b, "and": lambda a, b: a & b,
    "or": lambda a, b: a | b, "xor": lambda a, b: a ^ b,
    "sll": lambda a, b: a << (b & 63), "srl": lambda a, b: z3.LShR(a, b & 63),
    "sra": lambda a, b: a >> (b & 63),
    "slt": lambda a, b: z3.If(a < b, z3.BitVecVal(1, 64), z3.BitVecVal(0, 64)),
    "sltu": lambda a, b: z3.If(z3.ULT(a, b), z3.BitVecVal(1, 64), z3.BitVecVal(0, 64)),
    "addw": lambda a, b: SEXT32(a + b), "subw": lambda a, b: SEXT32(a - b),
    "sllw": lambda a, b: SEXT32(a << (b & 31)),
    "srlw": lambda a, b: SEXT32(z3.LShR(z3.ZeroExt(32, z3.Extract(31, 0, a)), b & 31)),
    "sraw": lambda a, b: SEXT32(SEXT32(a) >> (b & 31)),
}
IMMEDIATE = {"addi": "add", "andi": "and", "ori": "or", "xori": "xor", "slli": "sll", "srli": "srl",
             "srai": "sra", "slti": "slt", "sltiu": "sltu", "addiw": "addw", "slliw": "sllw",
             "srliw": "srlw", "sraiw": "sraw"}
BRANCHES = {"beq": lambda a, b: a == b, "bne": lambda a, b: a != b, "blt": lambda a, b: a < b,
            "bge": lambda a, b: a >= b, "bltu": z3.ULT, "bgeu": z3.UGE}
LOADS = {"lb": (1, True), "lh": (2, True), "lw": (4, True), "ld": (8, True), "lbu": (1, False),
         "lhu": (2, False), "lwu": (4, False), "fld": (8, False), "flw": (4, False)}
STORES = {"sb": 1, "sh": 2, "sw": 4, "sd": 8, "fsd": 8, "fsw": 4}


def _call_outside(ex, path, name, address):
    path.fflags_at_calls.append(path.fflags)
    n = path.host_called(ex.outside, name, address, rv.ABI, path.f["fa0"])
    path.fflags = z3.BitVec(registers.numbered("host_fflags", n), 5)
    path.clobbered(path.x, [f"t{i}" for i in range(7)] + [f"a{i}" for i in range(8)] + ["ra"], 64)
    path.clobbered(path.f, [f"ft{i}" for i in range(12)] + [f"fa{i}" for i in range(8)], 64)
    path.f["fa0"] = z3.BitVec(registers.numbered("returned", n), 64)
    path.drop_stack(path.sp)


def _jump(ex, path, insn, link, target):
    """A jump to TARGET (an address, concrete), linking LINK."""
    name = ex.image.names.get(target) if ex.image is not None else None
    if name is not None and link not in ("zero", "ra"):
        raise ProverError(f"a call of {name} linking {link} at {insn.address:#x}")
    # the host's: ra clobbered, as every caller-saved register; its tail call returns to the caller's link
    host = symbolic.host_jump(ex, path, insn, target, _call_outside, path.x["ra"], link == "zero",
                              insn.address + insn.size, rv.RETURN)
    if host is not None:
        return host
    ex.set(path, link, z3.BitVecVal(insn.address + insn.size, 64))
    path.pc = target
    if link == "zero" and target == rv.RETURN:
        return [(path, True)]
    return [(path, False)]


def _return(path):
    path.pc = symbolic.concrete(path.x["ra"], "return address")
    return [(path, path.pc == rv.RETURN)]


def execute(ex, path, insn):
    m, ops = insn.expanded
    get = lambda name: ex.get(path, name)  # noqa: E731
    if m == "lui":
        ex.set(path, ops[0], z3.BitVecVal(symbolic.signed32(ops[1] << 12), 64))
    elif m == "auipc":
        ex.set(path, ops[0], z3.BitVecVal((insn.address + symbolic.signed32(ops[1] << 12)) % (1 << 64), 64))
    elif m in ARITHMETIC:
        ex.set(path, ops[0], ARITHMETIC[m](get(ops[1]), get(ops[2])))
    elif m in IMMEDIATE:
        ex.set(path, ops[0], ARITHMETIC[IMMEDIATE[m]](get(ops[1]), z3.BitVecVal(ops[2] % (1 << 64), 64)))
    elif m in BRANCHES:
        cond = BRANCHES[m](get(ops[0]), get(ops[1]))
        return symbolic.branch(path, cond, ops[2])
    elif m == "jal":
        return _jump(ex, path, insn, ops[0], ops[1])
    elif m == "jalr":
        offset, base = ops[1]
        target = symbolic.concrete(get(base) + offset, "a jump's target") & ~1
        if ops[0] == "zero" and base == "ra" and offset == 0:
            return _return(path)
        return _jump(ex, path, insn, ops[0], target)
    elif m in LOADS or m in STORES:
        memory = symbolic.based(ex, path, insn, *reversed(ops[1]), "sp")  # offset(base)
        symbolic.load_store(ex, path, insn, m, ops[0], memory, LOADS, STORES, {"flw": fp.box})
    else:
        return _execute_fp(ex, path, insn, m, ops)
    return [(path, False)]


def _raise(ex, path, name, outcome):
    result, flags = outcome
    ex.set(path, name, result)
    path.fflags = z3.simplify(path.fflags | flags)


def _static(ops):
    """An instruction's rounding mode field: 7 (dynamic) where it has none printed."""
    names = {"rne": 0, "rtz": 1, "rdn": 2, "rup": 3, "rmm": 4, "dyn": 7}
    return names[ops[-1]] if isinstance(ops[-1], str) and ops[-1] in names else 7


def _execute_fp(ex, path, insn, m, ops):
    env, get = ex.env, lambda name: ex.get(path, name)  # noqa: E731
    if m == "csrrs" and ops[1] == "frm" and ops[2] == "zero":
        ex.set(path, ops[0], z3.ZeroExt(61, ex.frm))
    elif m == "fcvt.d.s":
        if _static(ops) not in (0, 7):
            raise ProverError(f"fcvt.d.s with a rounding mode at {insn.address:#x}")
        _raise(ex, path, ops[0], fp.fcvt_d_s(env, get(ops[1])))
    elif m == "fcvt.s.d":
        _raise(ex, path, ops[0], fp.fcvt_s_d(env, get(ops[1]), _static(ops)))
    elif m == "fcvt.d.w":
        _raise(ex, path, ops[0], fp.fcvt_d_w(env, get(ops[1])))
    elif m == "fmul.d":
        _raise(ex, path, ops[0], fp.fmul_d(env, get(ops[1]), get(ops[2]), _static(ops)))
    elif m == "feq.s":
        _raise(ex, path, ops[0], fp.feq_s(env, get(ops[1]), get(ops[2])))
    elif m in ("fsgnj.s", "fsgnjn.s", "fsgnjx.s"):
        a, b = fp.unbox(get(ops[1])), fp.unbox(get(ops[2]))
        ex.set(path, ops[0], fp.box(_inject(m, a, b, 31)))
    elif m in ("fsgnj.d", "fsgnjn.d", "fsgnjx.d"):
        ex.set(path, ops[0], _inject(m, get(ops[1]), get(ops[2]), 63))
    elif m == "fmv.x.w":
        ex.set(path, ops[0], SEXT32(get(ops[1])))
    elif m == "fmv.w.x":
        ex.set(path, ops[0], fp.box(z3.Extract(31, 0, get(ops[1]))))
    elif m in ("fmv.x.d", "fmv.d.x"):
        ex.set(path, ops[0], get(ops[1]))
    else:
        raise ProverError(f"instruction {insn.mnemonic} {insn.operands} at {insn.address:#x}")
    return [(path, False)]


def _inject(m, a, b, top):
    sign = z3.Extract(top, top, b)
    if m.startswith("fsgnjn"):
        sign = ~sign
    elif m.startswith("fsgnjx"):
        sign = sign ^ z3.Extract(top, top, a)
    return z3.Concat(sign, z3.Extract(top - 1, 0, a))


class Executor(rv.Machine):
    """The machine, with this file's instruction table."""

    def __init__(self, image, outside):
        super().__init__(image, outside)
        for place, target, name in image.branches if image else ():  # relocated, not moved
            if self.decode(place).operands[-1] != target:
                raise ProverError(f"a branch to {name} at {place:#x} not at its relocation's target")

    def step(self, path, insn):
        return execute(self, path, insn)
