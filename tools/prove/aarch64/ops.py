# SPDX-License-Identifier: MIT
"""What each AArch64 instruction the module's code uses does to a path."""
import z3
from capstone import arm64_const as A

import registers
import symbolic
from aarch64 import fp_model as fp
from aarch64 import state as a64
from elf_image import ProverError


def _width(insn, op):
    return 32 if insn.reg_name(op.reg)[0] in "ws" else 64


def _nzcv(path, kind, a, b):
    width = a.size()
    r = a + b if kind == "add" else a - b
    sign = lambda v: z3.Extract(width - 1, width - 1, v) == 1
    if kind == "add":
        carry = z3.ULT(r, a)
        overflow = z3.And(sign(a) == sign(b), sign(r) != sign(a))
    else:
        carry = z3.UGE(a, b)
        overflow = z3.And(sign(a) != sign(b), sign(r) != sign(a))
    path.nzcv.update(N=sign(r), Z=r == 0, C=carry, V=overflow)
    return r


def _call_outside(ex, path, name, address):
    if name != ex.outside:
        raise ProverError(f"a call of {name} at {address:#x}")
    path.calls.append(z3.Extract(63, 0, path.v[0]))
    path.fpsr_at_calls.append(path.fpsr)
    path.condition_at_call = len(path.condition)  # what the call's obligations rest on
    path.fpsr = z3.BitVec(registers.numbered("host_fpsr", len(path.calls)), 8)
    result = z3.BitVec(registers.numbered("returned", len(path.calls)), 64)
    path.clobbered(path.x, [f"x{i}" for i in list(range(19)) + [30]], 64)
    for i in range(32):  # d8-d15 kept, the rest of every vector register not
        keep = 8 <= i <= 15
        low = z3.Extract(63, 0, path.v[i]) if keep else symbolic.fresh(f"clobbered_d{i}", 64)
        path.v[i] = z3.Concat(symbolic.fresh(f"clobbered_v{i}_high", 64), low)
    path.v[0] = z3.Concat(symbolic.fresh("clobbered_v0_high", 64), result)
    path.nzcv = {f: z3.Bool(f"clobbered_{f}_{len(path.calls)}") for f in "NZCV"}


def _memory(ex, path, insn, op):
    if insn.reg_name(op.mem.base) != "sp" or op.mem.index:
        raise ProverError(f"a memory operand off the stack at {insn.address:#x}")
    return path.sp + op.mem.disp


def _pair(ex, path, insn, ops, load):
    address = _memory(ex, path, insn, ops[2])
    post = len(ops) > 3
    at = path.sp if post else address
    for i, op in enumerate(ops[:2]):
        name = insn.reg_name(op.reg)
        size = 8 if name[0] in "xd" else 4
        if load:
            parts = [path.stack.get(at + i * size + k) for k in range(size)]
            parts = [symbolic.fresh("unwritten", 8) if p is None else p for p in parts]
            ex.set(path, name, z3.Concat(*reversed(parts)))
        else:
            value = ex.get(path, name)
            for k in range(size):
                path.stack[at + i * size + k] = z3.Extract(8 * k + 7, 8 * k, value)
    if insn.writeback:
        path.sp = path.sp + ops[3].imm if post else address


def execute(ex, path, insn):
    m, ops = insn.mnemonic, insn.operands
    name = lambda i: insn.reg_name(ops[i].reg)
    width = _width(insn, ops[0]) if ops and ops[0].type == A.ARM64_OP_REG else 64
    src = lambda i: ex.operand(path, insn, ops[i], width)

    if m == "nop":
        pass
    elif m == "mrs":
        if "fpcr" not in insn.op_str:
            raise ProverError(f"mrs {insn.op_str} at {insn.address:#x}")
        ex.set(path, name(0), ex.fpcr)
    elif m in ("mov", "movz"):
        ex.set(path, name(0), src(1))
    elif m == "movn":
        ex.set(path, name(0), ~src(1))
    elif m == "movk":
        shift = ops[1].shift.value
        mask = z3.BitVecVal(((1 << 16) - 1) << shift, width)
        ex.set(path, name(0), (ex.get(path, name(0)) & ~mask) | (z3.BitVecVal(ops[1].imm, width) << shift))
    elif m in ("add", "sub", "adds", "subs", "cmp", "cmn"):
        first = 0 if m in ("cmp", "cmn") else 1
        a, b = src(first), src(first + 1)
        kind = "add" if m in ("add", "adds", "cmn") else "sub"
        if m in ("add", "sub"):
            ex.set(path, name(0), a + b if kind == "add" else a - b)
        else:
            r = _nzcv(path, kind, a, b)
            if m not in ("cmp", "cmn"):
                ex.set(path, name(0), r)
    elif m in ("and", "orr", "eor", "ands", "tst"):
        first = 0 if m == "tst" else 1
        a, b = src(first), src(first + 1)
        r = a | b if m == "orr" else a ^ b if m == "eor" else a & b
        if m in ("ands", "tst"):
            path.nzcv.update(N=z3.Extract(width - 1, width - 1, r) == 1, Z=r == 0,
                             C=z3.BoolVal(False), V=z3.BoolVal(False))
        if m != "tst":
            ex.set(path, name(0), r)
    elif m in ("lsl", "lsr", "asr"):
        a, n = src(1), src(2)
        n = n & (width - 1)
        ex.set(path, name(0), a << n if m == "lsl" else z3.LShR(a, n) if m == "lsr" else a >> n)
    elif m == "ubfx":
        lsb, bits = ops[2].imm, ops[3].imm
        ex.set(path, name(0), z3.ZeroExt(width - bits, z3.Extract(lsb + bits - 1, lsb, src(1))))
    elif m in ("csel", "csinc"):
        cond = a64.CONDITIONS[insn.cc](path.nzcv)
        ex.set(path, name(0), z3.If(cond, src(1), src(2) + (1 if m == "csinc" else 0)))
    elif m == "cinc":  # capstone gives the alias's own condition
        cond = a64.CONDITIONS[insn.cc](path.nzcv)
        ex.set(path, name(0), z3.If(cond, src(1) + 1, src(1)))
    elif m == "cset":
        cond = a64.CONDITIONS[insn.cc](path.nzcv)
        ex.set(path, name(0), z3.If(cond, z3.BitVecVal(1, width), z3.BitVecVal(0, width)))
    elif m in ("cbz", "cbnz"):
        zero = ex.get(path, name(0)) == 0
        return symbolic.branch(path, zero if m == "cbz" else z3.Not(zero), ops[1].imm)
    elif m in ("tbz", "tbnz"):
        bit = z3.Extract(ops[1].imm, ops[1].imm, ex.get(path, name(0))) == 0
        return symbolic.branch(path, bit if m == "tbz" else z3.Not(bit), ops[2].imm)
    elif m.startswith("b.") or (m == "b" and insn.cc not in (0, A.ARM64_CC_AL)):
        return symbolic.branch(path, a64.CONDITIONS[insn.cc](path.nzcv), ops[0].imm)
    elif m in ("b", "bl"):
        target = ops[0].imm
        # a tail call returns to the caller's link
        host = symbolic.host_jump(ex, path, insn, target, _call_outside, path.x["x30"], m == "b",
                                  insn.address + 4, a64.RETURN)
        if host is not None:
            return host
        if m == "bl":
            path.x["x30"] = z3.BitVecVal(insn.address + 4, 64)
        path.pc = target
    elif m == "ret":
        return _return(path)
    elif m in ("stp", "ldp"):
        _pair(ex, path, insn, ops, m == "ldp")
    else:
        return _execute_fp(ex, path, insn, m, ops, name)
    return [(path, False)]


def _return(path):
    path.pc = symbolic.concrete(path.x["x30"], "return address")
    return [(path, path.pc == a64.RETURN)]


def signal(ex, path, signalled, op):
    """Where an exception OP signalled (SIGNALLED) has its enable set, a path
    that traps there, ended (path.trap: before or after the call, the flags
    before OP, SIGNALLED, OP); PATH goes on where none has."""
    return path.trapped(z3.simplify(ex.env.traps(signalled)), path.fpsr, z3.simplify(signalled), op)


def _raise(ex, path, name, outcome, op):
    """A result written, its flags added to FPSR's; the paths that trap."""
    result, flags, signalled = outcome
    trapped = signal(ex, path, signalled, op)
    ex.set_computed(path, name, result)
    path.fpsr = z3.simplify(path.fpsr | flags)
    return trapped


def _execute_fp(ex, path, insn, m, ops, name):
    env, trapped = ex.env, []
    if m == "fmov" and ops[1].type == A.ARM64_OP_REG:
        value = ex.get(path, name(1))
        ex.set(path, name(0), value)
    elif m == "fcvt":
        value = ex.get(path, name(1))
        convert = fp.fcvt_widen if value.size() == 32 else fp.fcvt_narrow
        trapped = _raise(ex, path, name(0), convert(env, value), f"{m} {insn.op_str}")
    elif m == "scvtf":
        trapped = _raise(ex, path, name(0), fp.scvtf(env, ex.get(path, name(1))), m)
    elif m == "fmul":
        trapped = _raise(ex, path, name(0), fp.fmul(env, ex.get(path, name(1)), ex.get(path, name(2))), m)
    elif m == "fneg":
        value = ex.get(path, name(1))
        ex.set_computed(path, name(0), value ^ z3.BitVecVal(1 << (value.size() - 1), value.size()))
    elif m == "fcmp":
        a = ex.get(path, name(0))
        if ops[1].type == A.ARM64_OP_FP and ops[1].fp == 0.0:
            b = z3.BitVecVal(0, a.size())
        else:
            b = ex.get(path, name(1))
        nzcv, flags, signalled = fp.fcmp(env, a, b)
        trapped = signal(ex, path, signalled, m)
        path.fpsr = z3.simplify(path.fpsr | flags)
        path.nzcv = {f: z3.Extract(3 - i, 3 - i, nzcv) == 1 for i, f in enumerate("NZCV")}
    else:
        raise symbolic.unknown(insn)
    return trapped + [(path, False)]


Executor = symbolic.executor(a64.Machine, execute)
