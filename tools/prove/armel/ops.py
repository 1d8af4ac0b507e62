# SPDX-License-Identifier: MIT
"""What each Arm-state instruction of armel's gl_sqrt does to a path:
push, pop (of pc, a return), bl, bx lr, and eor, orr, and, bic, add, sub
and mov with an immediate or a register and no flags set; a call of
__aeabi_f2d or __aeabi_d2f is its contract (fp_model.py). Anything else,
or a condition but always, is an error."""
import z3

import registers
import symbolic
from armel import fp_model as fp
from armel import state as arm
from armhf import ops as thumb
from capstone import arm_const as A
from elf_image import ProverError

LOGIC = {"eor": lambda a, b: a ^ b, "orr": lambda a, b: a | b, "and": lambda a, b: a & b,
         "bic": lambda a, b: a & ~b, "add": lambda a, b: a + b, "sub": lambda a, b: a - b}


def _clobber(path):
    for r in ("r0", "r1", "r2", "r3", "r12"):
        path.r[r] = symbolic.fresh(f"clobbered_{r}", 32)
    path.r["lr"] = symbolic.fresh("clobbered_lr", 32)
    path.nzcv = {f: symbolic.fresh_bool(f"clobbered_{f}") for f in "NZCV"}
    for address in [a for a in path.stack if a < path.sp]:
        del path.stack[address]


def _call(ex, path, name, insn):
    arm.ABI.check_alignment(path, path.sp, name, insn.address)
    r0, r1 = path.r["r0"], path.r["r1"]
    n = len(path.contracts) + 1
    if name == "__aeabi_f2d":
        _clobber(path)
        d = fp.f2d(r0, z3.BitVec(f"f2d_nan{n}", 64))
        path.r["r0"], path.r["r1"] = z3.Extract(31, 0, d), z3.Extract(63, 32, d)
    elif name == "__aeabi_d2f":
        _clobber(path)
        path.r["r0"] = fp.d2f(z3.Concat(r1, r0), z3.BitVec(f"d2f_nan{n}", 32))
    elif name == ex.outside:
        path.calls.append(z3.Concat(r1, r0))
        path.condition_at_call = len(path.condition)  # what the call's obligations rest on
        _clobber(path)
        d = z3.BitVec(registers.numbered("returned", len(path.calls)), 64)
        path.r["r0"], path.r["r1"] = z3.Extract(31, 0, d), z3.Extract(63, 32, d)
        return
    else:
        raise ProverError(f"a call of {name} at {insn.address:#x}")
    path.contracts = path.contracts + (name,)  # a tuple: a path's copies share none


def _return_to(path, target):
    target = symbolic.concrete(target, "return address")
    if target & 3:
        raise ProverError(f"a return to Thumb state or a misaligned address, {target:#x}")
    path.pc = target
    return [(path, path.pc == arm.RETURN)]


def execute(ex, path, insn):
    m, ops = insn.mnemonic, insn.operands
    if insn.cc not in (A.ARM_CC_AL, A.ARM_CC_INVALID):
        raise ProverError(f"a conditional {m} at {insn.address:#x}")
    if not hasattr(path, "contracts"):
        path.contracts = ()
    if m == "push":
        return thumb._push_pop(ex, path, [insn.reg_name(op.reg) for op in ops], True)
    if m == "pop":
        names = [arm.thumb.ALIASES.get(insn.reg_name(op.reg), insn.reg_name(op.reg)) for op in ops]
        values = [thumb._load(path, path.sp + 4 * k, 4) for k in range(len(names))]
        path.sp += 4 * len(names)
        for name, value in zip(names, values):
            if name != "pc":
                ex.set(path, name, value)
        return _return_to(path, values[names.index("pc")]) if "pc" in names else [(path, False)]
    if m == "bl":
        name = ex.image.names.get(ops[0].imm)
        if name is None:
            raise ProverError(f"a call inside the module at {insn.address:#x}")
        _call(ex, path, name, insn)
    elif m == "bx":
        return _return_to(path, ex.get(path, insn.reg_name(ops[0].reg)))
    elif m in LOGIC or m == "mov":
        if insn.update_flags or int.from_bytes(insn.bytes, "little") >> 20 & 1:
            raise ProverError(f"{m}s at {insn.address:#x}")
        b = ex.operand(path, insn, ops[-1])[0]
        a = ex.operand(path, insn, ops[-2])[0] if m != "mov" else None  # rd, rn, op or rd, op
        ex.set(path, insn.reg_name(ops[0].reg), b if m == "mov" else LOGIC[m](a, b))
    else:
        raise ProverError(f"instruction {m} {insn.op_str} at {insn.address:#x}")
    return [(path, False)]


Executor = symbolic.executor(arm.Machine, execute)
