# SPDX-License-Identifier: MIT
"""What each Thumb-2 and VFP instruction the module's code uses does to a
path, as the architecture manual gives it. Whether a data-processing
instruction sets the flags is read from its encoding's S bit (a 32-bit
one) or its name (a 16-bit one), not from capstone's flag, which is wrong
for some; an IT block's instructions each fork on its condition."""
import z3

import registers
import symbolic
from aarch64 import ops as a64_ops
from armhf import fp_model as fp
from armhf import state as arm
from capstone import arm_const as A
from elf_image import ProverError

ARITHMETIC = {"add", "adds", "adc", "adcs", "sub", "subs", "sbc", "sbcs", "rsb", "rsbs", "cmp", "cmn"}
LOGIC = {"and", "ands", "orr", "orrs", "eor", "eors", "bic", "bics", "tst", "teq", "mov", "movs",
         "mvn", "mvns"}
SHIFTS = {"lsl", "lsls", "lsr", "lsrs", "asr", "asrs"}
COMPARES = {"cmp", "cmn", "tst", "teq"}


def base(insn):
    """The mnemonic without its width qualifier (.w or .n)."""
    return insn.mnemonic.split(".")[0]


def sets_flags(insn, in_it):
    m = base(insn)
    if m in COMPARES:
        return True
    if insn.size == 4:
        first = int.from_bytes(insn.bytes[:2], "little")
        if first >> 11 == 0b11110 or first >> 9 == 0b1110101:  # data processing: S is bit 4
            return bool(first >> 4 & 1)
        if first >> 8 == 0b11111010:  # shifts by a register: S is bit 4
            return bool(first >> 4 & 1)
        raise ProverError(f"the flags of {insn.mnemonic} {insn.op_str} at {insn.address:#x}")
    named = m.endswith("s")
    if named and in_it:  # inside an IT block a 16-bit form sets none, and capstone names it otherwise
        raise ProverError(f"a 16-bit {insn.mnemonic} in an IT block at {insn.address:#x}")
    return named


def add_with_carry(a, b, carry):
    """AddWithCarry: the sum, its carry out and its overflow."""
    one = z3.If(carry, z3.BitVecVal(1, 33), z3.BitVecVal(0, 33))
    wide = z3.ZeroExt(1, a) + z3.ZeroExt(1, b) + one
    r = z3.Extract(31, 0, wide)
    sign = lambda v: z3.Extract(31, 31, v) == 1
    return r, z3.Extract(32, 32, wide) == 1, z3.And(sign(a) == sign(b), sign(r) != sign(a))


def _nz(path, r):
    path.nzcv.update(N=z3.Extract(31, 31, r) == 1, Z=r == 0)


def _call_outside(ex, path, name, insn):
    path.fpsr_at_calls.append(path.fpsr)
    n = path.host_called(ex.outside, name, insn.address, arm.ABI, path.d[0])
    path.fpsr = z3.BitVec(registers.numbered("host_fpsr", n), 8)
    path.clobbered(path.r, ("r0", "r1", "r2", "r3", "r12", "lr"), 32)
    path.clobbered(path.d, list(range(8)) + list(range(16, 32)), 64, "d")  # d8-d15 kept
    path.d[0] = z3.BitVec(registers.numbered("returned", n), 64)
    path.nzcv = {f: symbolic.fresh_bool(f"clobbered_{f}") for f in "NZCV"}
    path.fpscr_nzcv = symbolic.fresh("clobbered_fpscr_nzcv", 4)
    path.drop_stack(path.sp)


def _store(path, address, value):
    for k in range(value.size() // 8):
        path.stack[address + k] = z3.simplify(z3.Extract(8 * k + 7, 8 * k, value))


def _load(path, address, size):
    parts = [path.stack.get(address + k) for k in range(size)]
    return z3.Concat(*reversed([symbolic.fresh("unwritten", 8) if p is None else p for p in parts]))


def _stack_address(ex, path, insn, op):
    if insn.reg_name(op.mem.base) != "sp" or op.mem.index:
        raise ProverError(f"a memory operand off the stack at {insn.address:#x}")
    return path.sp + op.mem.disp


def _return_to(path, target):
    target = symbolic.concrete(target, "return address")
    if target & 1 == 0:
        raise ProverError(f"a return to Arm state, {target:#x}")
    path.pc = target & ~1
    return [(path, path.pc == arm.RETURN)]


def execute(ex, path, insn):
    """The paths an instruction leads to; one in an IT block forks on its condition."""
    if path.it:  # its condition on the flags as they are now: one before it may set them
        cond = arm.CONDITIONS[path.it.pop(0)](path.nzcv)
        skipped = path.copy()
        skipped.condition.append(z3.Not(cond))
        path.condition.append(cond)
        return [(skipped, False)] + _execute(ex, path, insn, True)
    return _execute(ex, path, insn, False)


def _execute(ex, path, insn, in_it):
    m, ops = base(insn), insn.operands
    name = lambda i: insn.reg_name(ops[i].reg)
    src = lambda i: ex.operand(path, insn, ops[i])[0]

    if m == "nop":
        pass
    elif m.startswith("it") and not ops:
        first = insn.cc
        slots = [first if s == "t" else arm.INVERSE[first] for s in m[1:]]
        path.it = slots
    elif m in ARITHMETIC:
        _arithmetic(ex, path, insn, m, ops, sets_flags(insn, in_it))
    elif m in LOGIC:
        flags = sets_flags(insn, in_it)
        moves = ("mov", "movs", "mvn", "mvns")
        sources = ops if m in COMPARES or len(ops) == 2 and m not in moves else ops[1:]
        operands = [ex.operand(path, insn, op) for op in sources]  # ands r5, r7: r5 is read too
        (b, carry) = operands[-1]
        if m in ("mov", "movs"):
            r = b
        elif m in ("mvn", "mvns"):
            r = ~b
        else:
            a = operands[0][0]
            r = (a & b if m in ("and", "ands", "tst") else a | b if m.startswith("orr")
                 else a ^ b if m in ("eor", "eors", "teq") else a & ~b)
        if flags:
            _nz(path, r)
            if carry is not None:
                path.nzcv["C"] = carry
        if m not in COMPARES:
            ex.set(path, name(0), r)
    elif m in SHIFTS:
        _shift(ex, path, insn, m, ops, sets_flags(insn, in_it))
    elif m == "movw":
        ex.set(path, name(0), z3.BitVecVal(ops[1].imm & 0xFFFF, 32))
    elif m == "movt":
        low = z3.Extract(15, 0, ex.get(path, name(0)))
        ex.set(path, name(0), z3.Concat(z3.BitVecVal(ops[1].imm & 0xFFFF, 16), low))
    elif m == "ubfx":
        lsb, width = ops[2].imm, ops[3].imm
        ex.set(path, name(0), z3.ZeroExt(32 - width, z3.Extract(lsb + width - 1, lsb, src(1))))
    elif m in ("cbz", "cbnz"):
        zero = ex.get(path, name(0)) == 0
        return symbolic.branch(path, zero if m == "cbz" else z3.Not(zero), ops[1].imm)
    elif m[:1] == "b" and m[1:] in arm.COND_NAMES:
        if in_it:
            raise ProverError(f"a conditional branch in an IT block at {insn.address:#x}")
        return symbolic.branch(path, arm.CONDITIONS[insn.cc](path.nzcv), ops[0].imm)
    elif m in ("b", "bl"):
        target = ops[0].imm
        outside = ex.image.names.get(target)
        if outside is not None:
            _call_outside(ex, path, outside, insn)
            if m == "b":  # a tail call returns to the caller's link
                return _return_to(path, path.r["lr"])
        else:
            if m == "bl":
                path.r["lr"] = z3.BitVecVal(insn.address + 4 | 1, 32)
            path.pc = target
    elif m == "bx":
        return _return_to(path, ex.get(path, name(0)))
    elif m in ("push", "pop"):
        return _push_pop(ex, path, [insn.reg_name(op.reg) for op in ops], m == "push")
    elif m == "ldr" and _popped(insn, ops):  # pop of one register: ldr rt, [sp], #4
        return _push_pop(ex, path, [name(0)], False)
    elif m == "ldrd":
        address = _stack_address(ex, path, insn, ops[2])
        ex.set(path, name(0), _load(path, address, 4))
        ex.set(path, name(1), _load(path, address + 4, 4))
    else:
        return _execute_fp(ex, path, insn, m, ops, name)
    return [(path, False)]


def _arithmetic(ex, path, insn, m, ops, flags):
    if m in ("cmp", "cmn"):
        a, b = src_pair(ex, path, insn, ops[0], ops[1])
    elif len(ops) == 2:  # add r3, ip: rd is the first operand too
        a, b = src_pair(ex, path, insn, ops[0], ops[1])
    else:
        a, b = src_pair(ex, path, insn, ops[1], ops[2])
    carry = path.nzcv["C"]
    if m in ("add", "adds", "cmn"):
        r, c, v = add_with_carry(a, b, z3.BoolVal(False))
    elif m in ("adc", "adcs"):
        r, c, v = add_with_carry(a, b, carry)
    elif m in ("sub", "subs", "cmp"):
        r, c, v = add_with_carry(a, ~b, z3.BoolVal(True))
    elif m in ("sbc", "sbcs"):
        r, c, v = add_with_carry(a, ~b, carry)
    else:  # rsb: the operand less the register
        r, c, v = add_with_carry(~a, b, z3.BoolVal(True))
    if flags:
        _nz(path, r)
        path.nzcv.update(C=c, V=v)
    if m not in ("cmp", "cmn"):
        ex.set(path, insn.reg_name(ops[0].reg), r)


def src_pair(ex, path, insn, first, second):
    return ex.operand(path, insn, first)[0], ex.operand(path, insn, second)[0]


def _shift(ex, path, insn, m, ops, flags):
    if len(ops) != 3:
        raise ProverError(f"{insn.mnemonic} {insn.op_str} at {insn.address:#x}")
    value = ex.get(path, insn.reg_name(ops[1].reg))
    kind = m[:3]
    if ops[2].type == A.ARM_OP_IMM:
        n = ops[2].imm
        if not 0 <= n < 32 or (n == 0 and kind != "lsl"):
            raise ProverError(f"a shift by {n} at {insn.address:#x}")
        bit = lambda k: z3.Extract(k, k, value) == 1
        if n == 0:
            r, carry = value, None
        elif kind == "lsl":
            r, carry = value << n, bit(32 - n)
        elif kind == "lsr":
            r, carry = z3.LShR(value, n), bit(n - 1)
        else:
            r, carry = value >> n, bit(n - 1)
    else:  # by a register's low byte: 32 or more shifts all out
        if flags:
            raise ProverError(f"flags of a shift by a register at {insn.address:#x}")
        n = z3.ZeroExt(24, z3.Extract(7, 0, ex.get(path, insn.reg_name(ops[2].reg))))
        big = z3.UGE(n, 32)
        if kind == "lsl":
            r = z3.If(big, z3.BitVecVal(0, 32), value << n)
        elif kind == "lsr":
            r = z3.If(big, z3.BitVecVal(0, 32), z3.LShR(value, n))
        else:
            r = z3.If(big, value >> 31, value >> n)
        carry = None
    if flags:
        _nz(path, r)
        if carry is not None:
            path.nzcv["C"] = carry
    ex.set(path, insn.reg_name(ops[0].reg), r)


def _popped(insn, ops):
    """Whether an ldr is the manual's pop of one register, [sp] post-indexed by 4."""
    return (len(ops) == 3 and insn.writeback and ops[1].type == A.ARM_OP_MEM and not ops[1].mem.index
            and insn.reg_name(ops[1].mem.base) == "sp" and ops[1].mem.disp == 0
            and ops[2].type == A.ARM_OP_IMM and ops[2].imm == 4 and not ops[2].subtracted)


def _push_pop(ex, path, names, push):
    names = [arm.ALIASES.get(n, n) for n in names]
    if push:
        path.sp -= 4 * len(names)
        for k, n in enumerate(names):
            _store(path, path.sp + 4 * k, ex.get(path, n))
        return [(path, False)]
    values = [_load(path, path.sp + 4 * k, 4) for k in range(len(names))]
    path.sp += 4 * len(names)
    for n, value in zip(names, values):
        if n != "pc":
            ex.set(path, n, value)
    if "pc" in names:
        return _return_to(path, values[names.index("pc")])
    return [(path, False)]


def _raise(ex, path, name, outcome, op):
    """A result written, its flags added to FPSCR's; the paths that trap."""
    result, flags, signalled = outcome
    trapped = a64_ops.signal(ex, path, signalled, op)
    ex.set(path, name, result)
    path.fpsr = z3.simplify(path.fpsr | flags)
    return trapped


def _execute_fp(ex, path, insn, m, ops, name):
    env, trapped = ex.env, []
    regs = [name(i) for i, op in enumerate(ops) if op.type == A.ARM_OP_REG]
    if m == "vmrs":
        if insn.op_str.lower() == "apsr_nzcv, fpscr":
            path.nzcv = {f: z3.Extract(3 - i, 3 - i, path.fpscr_nzcv) == 1 for i, f in enumerate("NZCV")}
        elif insn.op_str.endswith(", fpscr") and regs[0][0] == "r":
            ex.set(path, regs[0], ex.fpscr_word(path))
        else:
            raise ProverError(f"vmrs {insn.op_str} at {insn.address:#x}")
    elif m == "vmov" and len(regs) == 3:  # two core registers and a d
        if regs[0][0] == "d":
            ex.set(path, regs[0], z3.Concat(ex.get(path, regs[2]), ex.get(path, regs[1])))
        else:
            d = ex.get(path, regs[2])
            ex.set(path, regs[0], z3.Extract(31, 0, d))
            ex.set(path, regs[1], z3.Extract(63, 32, d))
    elif m == "vmov" and len(regs) == 2 and len(ops) == 2 or insn.mnemonic in ("vmov.f32", "vmov.f64"):
        if len(regs) != 2:
            raise ProverError(f"vmov {insn.op_str} at {insn.address:#x}")
        value = ex.get(path, regs[1])
        if value.size() != ex.get(path, regs[0]).size():
            raise ProverError(f"vmov {insn.op_str} at {insn.address:#x}")
        ex.set(path, regs[0], value)
    elif insn.mnemonic in ("vcvt.f64.f32", "vcvt.f32.f64"):
        convert = fp.fcvt_widen if insn.mnemonic == "vcvt.f64.f32" else fp.fcvt_narrow
        trapped = _raise(ex, path, regs[0], convert(env, ex.get(path, regs[1])), insn.mnemonic)
    elif insn.mnemonic == "vcvt.f64.s32":
        trapped = _raise(ex, path, regs[0], fp.scvtf(env, ex.get(path, regs[1])), insn.mnemonic)
    elif insn.mnemonic == "vmul.f64":
        trapped = _raise(ex, path, regs[0], fp.fmul(env, ex.get(path, regs[1]), ex.get(path, regs[2])),
                         insn.mnemonic)
    elif insn.mnemonic in ("vneg.f64", "vneg.f32"):
        value = ex.get(path, regs[1])
        ex.set(path, regs[0], value ^ z3.BitVecVal(1 << (value.size() - 1), value.size()))
    elif insn.mnemonic in ("vcmp.f32", "vcmp.f64", "vcmpe.f32", "vcmpe.f64"):
        a = ex.get(path, regs[0])
        if len(regs) == 1 and ops[1].type == A.ARM_OP_IMM and ops[1].imm == 0:
            b = z3.BitVecVal(0, a.size())
        elif len(regs) == 2:
            b = ex.get(path, regs[1])
        else:
            raise ProverError(f"vcmp {insn.op_str} at {insn.address:#x}")
        nzcv, flags, signalled = (fp.fcmpe if m == "vcmpe" else fp.fcmp)(env, a, b)
        trapped = a64_ops.signal(ex, path, signalled, insn.mnemonic)
        path.fpsr = z3.simplify(path.fpsr | flags)
        path.fpscr_nzcv = nzcv
    elif m == "vldr" and insn.reg_name(ops[1].mem.base) == "pc":
        size = 8 if regs[0][0] == "d" else 4
        address = ((insn.address + 4) & ~3) + ops[1].mem.disp
        ex.set(path, regs[0], z3.BitVecVal(ex.image.constant(address, size), 8 * size))
    elif m in ("vldr", "vstr"):
        address = _stack_address(ex, path, insn, ops[1])
        size = 8 if regs[0][0] == "d" else 4
        if m == "vstr":
            _store(path, address, ex.get(path, regs[0]))
        else:
            ex.set(path, regs[0], _load(path, address, size))
    else:
        raise symbolic.unknown(insn)
    return trapped + [(path, False)]


Executor = symbolic.executor(arm.Machine, execute)
