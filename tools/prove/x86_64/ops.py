# SPDX-License-Identifier: MIT
"""What each x86-64 instruction the module's code uses does to a path."""
import z3

import registers
import symbolic
from elf_image import ProverError
from x86_64 import fp_model as sse
from x86_64 import state as cpu


def _zf_sf_pf(path, r):
    width = r.size()
    low = z3.Extract(7, 0, r)
    parity = z3.Extract(0, 0, low)
    for i in range(1, 8):
        parity = parity ^ z3.Extract(i, i, low)
    path.flags.update(ZF=r == 0, SF=z3.Extract(width - 1, width - 1, r) == 1, PF=parity == 0)


def _sign(v):
    return z3.Extract(v.size() - 1, v.size() - 1, v) == 1


def _arith(path, kind, a, b):
    if kind == "add":
        r = a + b
        path.flags.update(CF=z3.ULT(r, a), OF=z3.And(_sign(a) == _sign(b), _sign(r) != _sign(a)))
    else:
        r = a - b
        path.flags.update(CF=z3.ULT(a, b), OF=z3.And(_sign(a) != _sign(b), _sign(r) != _sign(a)))
    _zf_sf_pf(path, r)
    return r


def _logic(path, r):
    path.flags.update(CF=z3.BoolVal(False), OF=z3.BoolVal(False))
    _zf_sf_pf(path, r)
    return r


def _undefined(path, *names):
    for name in names:
        path.flags[name] = symbolic.fresh_bool("undefined_" + name)


def _shift(path, kind, value, count_op, count):
    """The hardware masks the count to 6 bits for a 64-bit operand and to 5
    for every other: an 8- or 16-bit operand may be shifted by its width or
    more, which leaves CF undefined."""
    width = value.size()
    mask = 0x3F if width == 64 else 0x1F
    if count_op.type != cpu.X.X86_OP_IMM:
        # A count in cl: the result exact, the flags left unknown.
        n = z3.ZeroExt(width - 8, count) & mask
        r = {"shl": value << n, "sal": value << n, "shr": z3.LShR(value, n), "sar": value >> n}[kind]
        _undefined(path, "CF", "ZF", "SF", "OF", "PF")
        return r
    n = count_op.imm & mask
    if n == 0:
        return value
    if n >= width:
        r = value >> (width - 1) if kind == "sar" else z3.BitVecVal(0, width)
        _zf_sf_pf(path, r)
        _undefined(path, "CF", "OF")
        return r
    if kind in ("shl", "sal"):
        r, carry = value << n, z3.Extract(width - n, width - n, value) == 1
    else:
        r = z3.LShR(value, n) if kind == "shr" else value >> n
        carry = z3.Extract(n - 1, n - 1, value) == 1
    path.flags["CF"] = carry
    _zf_sf_pf(path, r)
    _undefined(path, "OF")
    return r


def _sse(ex, path, insn, outcome, commit):
    """An instruction that may raise flags: a path that traps, and one that goes on."""
    phase = path.phase
    raised = path.raised[phase]
    trapping = path.copy()
    trapping.condition.append(outcome.trap)
    trapping.trap = (phase, {f: z3.Or(raised.get(f, False), outcome.flags[f]) for f in sse.FLAGS})
    path.condition.append(z3.Not(outcome.trap))
    for f in sse.FLAGS:
        raised[f] = z3.simplify(z3.Or(raised.get(f, False), outcome.flags[f]))
    commit(path)
    return [(trapping, True), (path, False)]


def _returned(path, back):
    """The path on to BACK, the address it returns to. A path that has
    broken the ABI ends there: it may have written over that address."""
    if path.faults:
        return [(path, True)]
    path.pc = symbolic.concrete(back, "return address")
    return [(path, path.pc == cpu.RETURN)]


def _call_outside(ex, path, insn, name, tail=False):
    """The host's routine, as the ABI has it: called with rsp 0 mod 16 (a
    tail call: 8, as at our entry); it may write anything below rsp, the
    return address it is called with among it, and keeps the callee-saved
    registers (the prover's assumption)."""
    if name != ex.outside:
        raise ProverError(f"a call of {name} at {insn.address:#x}")
    rsp = symbolic.concrete(path.regs["rsp"], "rsp")
    want = 8 if tail else 0
    if rsp % 16 != want:
        path.faults.append(f"calls {name} at {insn.address:#x} with rsp {rsp % 16} mod 16, "
                           f"where the ABI has {want}")
    path.drop_stack(rsp)
    path.calls.append(z3.Extract(63, 0, path.xmm[0]))
    path.condition_at_call = len(path.condition)  # what the call's obligations rest on
    path.phase = "after"
    result = z3.BitVec(registers.numbered("returned", len(path.calls)), 64)
    path.clobbered(path.regs, cpu.CALLER_SAVED, 64)
    path.xmm = [symbolic.fresh(f"clobbered_xmm{i}", 128) for i in range(16)]
    path.xmm[0] = z3.Concat(symbolic.fresh("clobbered_xmm0_high", 64), result)
    _undefined(path, "CF", "ZF", "SF", "OF", "PF")


def _mxcsr(env):
    """MXCSR as stmxcsr stores it: the environment's controls; the flags and
    the reserved bits, whatever they hold."""
    return env.controls() | (symbolic.fresh("mxcsr_other_bits", 32) & z3.BitVecVal(0xFFFF003F, 32))


def _pop(path, width=64):
    """A WIDTH-bit word off the stack (i686's are 32)."""
    rsp = symbolic.concrete(path.regs["rsp"], "rsp")
    value = path.read_memory(rsp, width)
    path.regs["rsp"] = z3.BitVecVal(rsp + width // 8, 64)
    return value


def _push(path, value):
    """VALUE onto the stack, as many bytes as it has."""
    rsp = symbolic.concrete(path.regs["rsp"], "rsp") - value.size() // 8
    path.regs["rsp"] = z3.BitVecVal(rsp, 64)
    path.write_memory(rsp, value)


def execute(ex, path, insn):
    m, ops = insn.mnemonic, insn.operands
    if m.startswith("notrack ") or m.startswith("bnd "):
        m = m.split()[1]
    width = ops[0].size * 8 if ops else 64

    if m in ("stmxcsr", "vstmxcsr"):
        ex.write(path, insn, ops[0], _mxcsr(ex.env))
        return [(path, False)]
    if m in ("nop", "endbr64") or (m == "xchg" and ops[0].reg == ops[1].reg):
        return [(path, False)]
    if m in ("mov", "movabs"):
        ex.write(path, insn, ops[0], ex.read(path, insn, ops[1], width))
    elif m in ("movzx", "movsx", "movsxd"):
        value = ex.read(path, insn, ops[1])
        grow = z3.ZeroExt if m == "movzx" else z3.SignExt
        ex.write(path, insn, ops[0], grow(width - value.size(), value))
    elif m == "lea":
        address = ex._memory_address(path, insn, ops[1])
        ex.write(path, insn, ops[0], z3.Extract(width - 1, 0, address))
    elif m in ("add", "sub", "cmp"):
        a, b = ex.read(path, insn, ops[0]), ex.read(path, insn, ops[1], width)
        r = _arith(path, "sub" if m == "cmp" else m, a, b)
        if m != "cmp":
            ex.write(path, insn, ops[0], r)
    elif m in ("adc", "sbb"):
        a, b = ex.read(path, insn, ops[0]), ex.read(path, insn, ops[1], width)
        carry = z3.If(path.flags["CF"], z3.BitVecVal(1, width + 1), z3.BitVecVal(0, width + 1))
        wa, wb = z3.ZeroExt(1, a), z3.ZeroExt(1, b)
        wide = wa + wb + carry if m == "adc" else wa - wb - carry
        r = z3.Extract(width - 1, 0, wide)
        same = _sign(a) == _sign(b)
        path.flags.update(CF=z3.Extract(width, width, wide) == 1,
                          OF=z3.And(same if m == "adc" else z3.Not(same), _sign(r) != _sign(a)))
        _zf_sf_pf(path, r)
        ex.write(path, insn, ops[0], r)
    elif m in ("inc", "dec", "neg"):
        a, carry = ex.read(path, insn, ops[0]), path.flags["CF"]
        one = z3.BitVecVal(1, width)
        r = _arith(path, *(("add", a, one) if m == "inc" else ("sub", a, one) if m == "dec"
                           else ("sub", z3.BitVecVal(0, width), a)))
        if m != "neg":
            path.flags["CF"] = carry
        ex.write(path, insn, ops[0], r)
    elif m in ("and", "or", "xor", "test"):
        a, b = ex.read(path, insn, ops[0]), ex.read(path, insn, ops[1], width)
        r = _logic(path, a | b if m == "or" else a ^ b if m == "xor" else a & b)
        if m != "test":
            ex.write(path, insn, ops[0], r)
    elif m == "not":
        ex.write(path, insn, ops[0], ~ex.read(path, insn, ops[0]))
    elif m in ("shl", "sal", "shr", "sar"):
        if len(ops) == 1:
            raise ProverError(f"{m} without a count at {insn.address:#x}")
        count = ex.read(path, insn, ops[1], 8)
        ex.write(path, insn, ops[0], _shift(path, m, ex.read(path, insn, ops[0]), ops[1], count))
    elif m in ("shlx", "shrx", "sarx"):  # BMI2: no flags
        value, n = ex.read(path, insn, ops[1]), ex.read(path, insn, ops[2]) & (width - 1)
        ex.write(path, insn, ops[0], value << n if m == "shlx" else z3.LShR(value, n)
                 if m == "shrx" else value >> n)
    elif m == "bzhi":
        value = ex.read(path, insn, ops[1])
        n = z3.ZeroExt(width - 8, z3.Extract(7, 0, ex.read(path, insn, ops[2])))
        keep = z3.UGE(n, width)
        r = z3.If(keep, value, value & ((z3.BitVecVal(1, width) << n) - 1))
        _logic(path, r)
        path.flags["CF"] = z3.UGT(n, width - 1)
        _undefined(path, "PF")
        ex.write(path, insn, ops[0], r)
    elif m in ("bt", "bts", "btr", "btc"):
        if ops[1].type != cpu.X.X86_OP_IMM or ops[0].type != cpu.X.X86_OP_REG:
            raise ProverError(f"{m} of a register by a register at {insn.address:#x}")
        value, bit = ex.read(path, insn, ops[0]), ops[1].imm & (width - 1)
        mask = z3.BitVecVal(1 << bit, width)
        _undefined(path, "ZF", "SF", "OF", "PF")
        path.flags["CF"] = (value & mask) != 0
        if m != "bt":
            ex.write(path, insn, ops[0], value | mask if m == "bts" else value & ~mask if m == "btr"
                     else value ^ mask)
    elif m.startswith("cmov") and m[4:] in cpu.CONDITIONS:
        cond = cpu.CONDITIONS[m[4:]](path.flags)
        ex.write(path, insn, ops[0], z3.If(cond, ex.read(path, insn, ops[1]), ex.read(path, insn, ops[0])))
    elif m.startswith("set") and m[3:] in cpu.CONDITIONS:
        cond = cpu.CONDITIONS[m[3:]](path.flags)
        ex.write(path, insn, ops[0], z3.If(cond, z3.BitVecVal(1, 8), z3.BitVecVal(0, 8)))
    elif m.startswith("j") and m[1:] in cpu.CONDITIONS:
        return symbolic.branch(path, cpu.CONDITIONS[m[1:]](path.flags), ops[0].imm)
    elif m == "jmp":
        if ops[0].type != cpu.X.X86_OP_IMM:
            raise ProverError(f"an indirect jump at {insn.address:#x}")
        name = ex.name_of(ops[0].imm)
        if name is not None:  # a tail call
            _call_outside(ex, path, insn, name, tail=True)
            return _returned(path, _pop(path))
        path.pc = ops[0].imm
    elif m == "call":
        if ops[0].type == cpu.X.X86_OP_MEM:
            slot = ex._memory_address(None, insn, ops[0])
            name = getattr(ex.image, "slots", {}).get(slot)
            if name is None:
                raise ProverError(f"an indirect call at {insn.address:#x}")
        elif ops[0].type == cpu.X.X86_OP_IMM:
            name = ex.name_of(ops[0].imm)
            if ex.resolving and (name or ex.symbol_at(ops[0].imm)) in cpu.CPU_READERS:
                path.clobbered(path.regs, cpu.CALLER_SAVED, 64)
                return [(path, False)]
        else:
            raise ProverError(f"an indirect call at {insn.address:#x}")
        if name is not None:
            _call_outside(ex, path, insn, name)
        else:
            _push(path, z3.BitVecVal(path.pc, 64))
            path.pc = ops[0].imm
    elif m == "ret":
        return _returned(path, _pop(path))
    elif m == "leave":  # a frame pointer's epilogue
        path.regs["rsp"] = path.regs["rbp"]
        path.regs["rbp"] = _pop(path)
    elif m == "push":
        _push(path, ex.read(path, insn, ops[0]))
    elif m == "pop":
        ex.write(path, insn, ops[0], _pop(path))
    else:
        return _execute_sse(ex, path, insn, m, ops)
    return [(path, False)]


VEX_MERGING = {"vcvtss2sd", "vcvtsd2ss", "vcvtsi2sd", "vmulsd"}


def _execute_vex(ex, path, insn, m, ops):
    """A VEX form: its three-operand scalars take the upper bits from the
    first source; the rest are the SSE forms'."""
    if m in VEX_MERGING or (m in ("vmovss", "vmovsd") and len(ops) == 3):
        if len(ops) != 3:
            raise ProverError(f"{m} with {len(ops)} operands at {insn.address:#x}")
        dest, first, second = ops
        upper = ex.read(path, insn, first, 128)
        if m in ("vmovss", "vmovsd"):  # the low element from the second, the rest from the first
            w = 32 if m == "vmovss" else 64
            value = ex.read(path, insn, second, w)
            ex.write(path, insn, dest, z3.Concat(z3.Extract(127, w, upper), value))
            return [(path, False)]
        if m == "vmulsd":
            a = z3.Extract(63, 0, upper)
            out = sse.mulsd(ex.env, a, ex.read(path, insn, second, 64))
        elif m == "vcvtss2sd":
            out = sse.cvtss2sd(ex.env, ex.read(path, insn, second, 32))
        elif m == "vcvtsd2ss":
            out = sse.cvtsd2ss(ex.env, ex.read(path, insn, second, 64))
        else:
            out = sse.cvtsi2sd(ex.env, ex.read(path, insn, second))
        width = out.result.size()

        def commit(p):
            ex.write(p, insn, dest, z3.Concat(z3.Extract(127, width, upper), out.result))
        return _sse(ex, path, insn, out, commit)
    if m[1:] in cpu.SSE_LOGIC:
        if len(ops) != 3:
            raise symbolic.unknown(insn)
        a, b = ex.read(path, insn, ops[1], 128), ex.read(path, insn, ops[2], 128)
        ex.write(path, insn, ops[0], _logic128(cpu.SSE_LOGIC[m[1:]], a, b))
        return [(path, False)]
    if m[1:] in ("movd", "movq", "movss", "movsd", "movddup", "ucomiss", "comiss", "ucomisd", "comisd") \
            or m[1:] in cpu.SSE_MOVES:
        if len(ops) != 2:  # the two-operand forms alone are the SSE forms'
            raise symbolic.unknown(insn)
        return _execute_sse(ex, path, insn, m[1:], ops)
    raise symbolic.unknown(insn)


def _logic128(kind, a, b):
    return a ^ b if kind == "xor" else a & b if kind == "and" else a | b if kind == "or" else ~a & b


def _execute_sse(ex, path, insn, m, ops):
    env = ex.env
    if m.startswith("v"):
        return _execute_vex(ex, path, insn, m, ops)
    if m in cpu.SSE_MOVES:
        ex.write(path, insn, ops[0], ex.read(path, insn, ops[1], 128))
    elif m in ("movd", "movq"):
        w = 32 if m == "movd" else 64
        ex.write(path, insn, ops[0], ex.read(path, insn, ops[1], w))
    elif m == "movddup":  # SSE3: the low double in both halves
        low = ex.read(path, insn, ops[1], 64)
        ex.write(path, insn, ops[0], z3.Concat(low, low))
    elif m in ("movss", "movsd"):
        w = 32 if m == "movss" else 64
        merge = ops[0].type == cpu.X.X86_OP_REG and ops[1].type == cpu.X.X86_OP_REG
        ex.write(path, insn, ops[0], ex.read(path, insn, ops[1], w), merge=merge)
    elif m in cpu.SSE_LOGIC:
        a, b = ex.read(path, insn, ops[0], 128), ex.read(path, insn, ops[1], 128)
        ex.write(path, insn, ops[0], _logic128(cpu.SSE_LOGIC[m], a, b))
    elif m == "cvtss2sd":
        out = sse.cvtss2sd(env, ex.read(path, insn, ops[1], 32))
        return _sse(ex, path, insn, out, lambda p: ex.write(p, insn, ops[0], out.result, merge=True))
    elif m == "cvtsd2ss":
        out = sse.cvtsd2ss(env, ex.read(path, insn, ops[1], 64))
        return _sse(ex, path, insn, out, lambda p: ex.write(p, insn, ops[0], out.result, merge=True))
    elif m == "cvtsi2sd":
        out = sse.cvtsi2sd(env, ex.read(path, insn, ops[1]))
        return _sse(ex, path, insn, out, lambda p: ex.write(p, insn, ops[0], out.result, merge=True))
    elif m == "mulsd":
        out = sse.mulsd(env, ex.read(path, insn, ops[0], 64), ex.read(path, insn, ops[1], 64))
        return _sse(ex, path, insn, out, lambda p: ex.write(p, insn, ops[0], out.result, merge=True))
    elif m in ("ucomiss", "comiss", "ucomisd", "comisd"):
        w = 32 if m.endswith("ss") else 64
        out = sse.ucomis(env, ex.read(path, insn, ops[0], w), ex.read(path, insn, ops[1], w),
                         not m.startswith("u"))

        def commit(p):
            zf, pf, cf = out.result
            p.flags.update(ZF=zf, PF=pf, CF=cf, OF=z3.BoolVal(False), SF=z3.BoolVal(False))
        return _sse(ex, path, insn, out, commit)
    else:
        raise symbolic.unknown(insn)
    return [(path, False)]


Executor = symbolic.executor(cpu.Machine, execute)
