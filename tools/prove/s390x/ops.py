# SPDX-License-Identifier: MIT
"""What each z/Architecture instruction the module's code uses does to a
path, as the Principles of Operation give it, with the condition code
each sets; bits are numbered from the most significant, as it numbers
them. Memory is the stack (r15-relative, big-endian) or a constant the
image holds (a larl's address). A BFP instruction whose exception's mask is
set ends its path with a trap."""
import z3

import registers
import symbolic
from elf_image import ProverError
from s390x import decode
from s390x import fp_model as fp
from s390x import state as s390

CC = lambda v: z3.BitVecVal(v, 2)  # noqa: E731


def _sign_cc(value):
    """0 zero, 1 below zero, 2 above."""
    zero = z3.BitVecVal(0, value.size())
    return z3.If(value == zero, CC(0), z3.If(value < zero, CC(1), CC(2)))


def _arith_cc(a, b, result):
    """An add's: the sign's, 3 on overflow."""
    top = a.size() - 1
    overflow = z3.And(z3.Extract(top, top, a) == z3.Extract(top, top, b),
                      z3.Extract(top, top, result) != z3.Extract(top, top, a))
    return z3.If(overflow, CC(3), _sign_cc(result))


def _compare_cc(a, b, signed):
    less = a < b if signed else z3.ULT(a, b)
    return z3.If(a == b, CC(0), z3.If(less, CC(1), CC(2)))


def _nonzero_cc(value):
    return z3.If(value == 0, CC(0), CC(1))


def _low(value):
    return z3.Extract(31, 0, value)


def _set_low(ex, path, name, value):
    """A 32-bit result: the register's right half, its left half kept."""
    ex.set(path, name, z3.Concat(z3.Extract(63, 32, ex.get(path, name)), value))


def _imm(value, width=64):
    return z3.BitVecVal(value % (1 << width), width)


def _mask(start, end):
    """Bits START to END of 64 (0 the most significant), wrapping."""
    ones = lambda b, e: ((1 << (e - b + 1)) - 1) << (63 - e)  # noqa: E731
    return ones(start, end) if start <= end else ones(start, 63) | ones(0, end)


def _taken(path, mask):
    """Whether a branch on MASK (8: CC 0, 4: 1, 2: 2, 1: 3) is taken."""
    return z3.Or([path.cc == n for n in range(4) if mask & (8 >> n)] or [z3.BoolVal(False)])


def _address(ex, path, insn, memory):
    d, x, b = memory
    if b == 15 and x == 0:
        return path.sp + d, True
    address = z3.simplify(ex.get(path, f"%r{x}" if x else 0) + ex.get(path, f"%r{b}" if b else 0) + d)
    if not z3.is_bv_value(address):
        raise ProverError(f"a memory operand off the stack at {insn.address:#x}")
    return address.as_long(), False


def _load(ex, path, insn, memory, size):
    address, stack = _address(ex, path, insn, memory)
    return symbolic.memory_read(ex.image, path, address, stack, size, "big")


def _store(ex, path, insn, memory, value):
    address, stack = _address(ex, path, insn, memory)
    if not stack:
        raise ProverError(f"a store off the stack at {insn.address:#x}")
    symbolic.stack_write(path, address, value, "big")


def _call_outside(ex, path, name, address):
    path.fpc_at_calls.append(path.fpc)
    n = path.host_called(ex.outside, name, address, s390.ABI, path.f["%f0"])
    host = z3.BitVec(registers.numbered("host_fpc", n), 32)
    path.condition += [s390.valid(host), host & (fp.MASKS | 7) == ex.entry_fpc & (fp.MASKS | 7)]
    path.fpc = host
    for r in s390.VOLATILE:
        path.r[r] = symbolic.fresh("clobbered_" + r[1:], 64)
    for i in range(8):
        path.f[f"%f{i}"] = symbolic.fresh(f"clobbered_f{i}", 64)
    path.cc = symbolic.fresh("clobbered_cc", 2)
    path.f["%f0"] = z3.BitVec(registers.numbered("returned", n), 64)
    path.drop_stack(path.sp + 160)  # below r15 and the 160-byte save area at it


def _branch(ex, path, insn, target, link):
    # a tail call: the host returns to the caller's link
    host = symbolic.host_jump(ex, path, insn, target, _call_outside, path.r["%r14"], link is None,
                              insn.address + insn.size, s390.RETURN)
    if host is not None:
        return host
    if link is not None:
        ex.set(path, link, z3.BitVecVal(insn.address + insn.size, 64))
    path.pc = target
    return [(path, False)]


def _conditional(path, taken, target):
    if z3.is_true(z3.simplify(taken)):
        path.pc = target
        return [(path, False)]
    return symbolic.branch(path, taken, target)


def _test_under_mask(value, mask):
    """tm*: 0 the selected bits all zero, 3 all one, else 1 or 2 as the leftmost is 0 or 1."""
    selected = value & mask
    if mask == 0:
        return CC(0)
    leftmost = mask.bit_length() - 1
    return z3.If(selected == 0, CC(0), z3.If(selected == mask, CC(3), z3.If(
        z3.Extract(leftmost, leftmost, value) == 1, CC(2), CC(1))))


def execute(ex, path, insn):
    m, ops = insn.mnemonic, insn.operands
    get = lambda name: ex.get(path, name)  # noqa: E731
    if m == "jg" or m == "j":  # jg may be a tail call
        return _branch(ex, path, insn, ops[0], None)
    if m.startswith("j"):  # j and jg on a condition: brc, brcl
        cond = m[2:] if m.startswith("jg") else m[1:]
        return _conditional(path, _taken(path, decode.CONDITIONS.index(cond)), ops[0])
    if m == "nopr":  # bcr 0,rN: a branch never taken
        return [(path, False)]
    if m == "br":
        if ops[0] != "%r14":
            raise ProverError(f"br {ops[0]} at {insn.address:#x}")
        path.pc = symbolic.concrete(path.r["%r14"], "return address")
        return [(path, path.pc == s390.RETURN)]
    if m == "brasl":
        return _branch(ex, path, insn, ops[1], ops[0])
    if m == "larl":
        ex.set(path, ops[0], _imm(ops[1]))
    elif m == "lay":
        d, x, b = ops[1]
        ex.set(path, ops[0], get(f"%r{x}" if x else 0) + get(f"%r{b}" if b else 0) + _imm(d))
    elif m in ("stmg", "lmg"):
        first, last = int(ops[0][2:]), int(ops[1][2:])
        d, x, b = ops[2]
        names = [f"%r{i}" for i in range(first, last + 1)]
        loaded = m == "lmg"
        values = [_load(ex, path, insn, (d + 8 * k, x, b), 8) for k in range(len(names))] if loaded else []
        for k, name in enumerate(names):
            if m == "stmg":
                _store(ex, path, insn, (d + 8 * k, x, b), get(name))
            else:
                ex.set(path, name, values[k])
    elif m in ("lgr", "ldgr", "lgdr"):
        ex.set(path, ops[0], get(ops[1]))
    elif m == "lr":
        _set_low(ex, path, ops[0], _low(get(ops[1])))
    elif m == "llgfr":
        ex.set(path, ops[0], z3.ZeroExt(32, _low(get(ops[1]))))
    elif m == "ltr":
        value = _low(get(ops[1]))
        _set_low(ex, path, ops[0], value)
        path.cc = _sign_cc(value)
    elif m == "ltgr":
        ex.set(path, ops[0], get(ops[1]))
        path.cc = _sign_cc(get(ops[1]))
    else:
        return _execute_alu(ex, path, insn, m, ops)
    return [(path, False)]


def _execute_alu(ex, path, insn, m, ops):
    get = lambda name: ex.get(path, name)  # noqa: E731
    if m in ("lhi", "lghi"):
        if m == "lhi":
            _set_low(ex, path, ops[0], _imm(ops[1], 32))
        else:
            ex.set(path, ops[0], _imm(ops[1]))
    elif m in ("llihh", "llihl", "llilh", "llill"):
        shift = {"llihh": 48, "llihl": 32, "llilh": 16, "llill": 0}[m]
        ex.set(path, ops[0], _imm(ops[1] << shift))
    elif m in ("nihh", "nihl", "nilh", "nill", "oihh", "oihl", "oilh", "oill"):
        shift = {"hh": 48, "hl": 32, "lh": 16, "ll": 0}[m[2:]]
        value, field = get(ops[0]), _imm(ops[1] << shift)
        if m[0] == "n":
            result = value & (field | _imm(~(0xFFFF << shift)))
        else:
            result = value | field
        ex.set(path, ops[0], result)
        path.cc = _nonzero_cc(z3.Extract(shift + 15, shift, result))
    elif m in ("tmll", "tmlh", "tmhl", "tmhh"):
        shift = {"ll": 0, "lh": 16, "hl": 32, "hh": 48}[m[2:]]
        path.cc = _test_under_mask(z3.Extract(shift + 15, shift, get(ops[0])), ops[1])
    elif m in ("sr", "ar"):
        a, b = _low(get(ops[0])), _low(get(ops[1]))
        result = a - b if m == "sr" else a + b
        _set_low(ex, path, ops[0], result)
        path.cc = _arith_cc(a, b, result) if m == "ar" else _sub_cc(a, b, result)
    elif m in ("agr", "sgr"):
        a, b = get(ops[0]), get(ops[1])
        result = a + b if m == "agr" else a - b
        ex.set(path, ops[0], result)
        path.cc = _arith_cc(a, b, result) if m == "agr" else _sub_cc(a, b, result)
    elif m in ("aghi", "ahik", "aghik"):
        a = get(ops[1]) if m != "aghi" else get(ops[0])
        imm = ops[2] if m != "aghi" else ops[1]
        if m == "ahik":
            a, b = _low(a), _imm(imm, 32)
            result = a + b
            _set_low(ex, path, ops[0], result)
        else:
            b = _imm(imm)
            result = a + b
            ex.set(path, ops[0], result)
        path.cc = _arith_cc(a, b, result)
    elif m == "ag":
        a, b = get(ops[0]), _load(ex, path, insn, ops[1], 8)
        ex.set(path, ops[0], a + b)
        path.cc = _arith_cc(a, b, a + b)
    elif m == "algfi":
        a, b = get(ops[0]), _imm(ops[1])
        result = a + b
        ex.set(path, ops[0], result)
        carry = z3.ULT(result, a)
        path.cc = z3.Concat(z3.If(carry, z3.BitVecVal(1, 1), z3.BitVecVal(0, 1)),
                            z3.If(result != 0, z3.BitVecVal(1, 1), z3.BitVecVal(0, 1)))
    elif m == "slfi":
        a, b = _low(get(ops[0])), _imm(ops[1], 32)
        result = a - b
        _set_low(ex, path, ops[0], result)
        no_borrow = z3.UGE(a, b)
        path.cc = z3.Concat(z3.If(no_borrow, z3.BitVecVal(1, 1), z3.BitVecVal(0, 1)),
                            z3.If(result != 0, z3.BitVecVal(1, 1), z3.BitVecVal(0, 1)))
    elif m in ("ngr", "ork"):
        a, b = (get(ops[0]), get(ops[1])) if m == "ngr" else (_low(get(ops[1])), _low(get(ops[2])))
        result = a & b if m == "ngr" else a | b
        (ex.set(path, ops[0], result) if m == "ngr" else _set_low(ex, path, ops[0], result))
        path.cc = _nonzero_cc(result)
    elif m in ("chi", "cghi"):
        a = z3.SignExt(32, _low(get(ops[0]))) if m == "chi" else get(ops[0])
        path.cc = _compare_cc(a, _imm(ops[1]), signed=True)
    elif m in ("clgr", "clgfi", "clfi", "clgrl"):
        if m == "clfi":
            a, b = _low(get(ops[0])), _imm(ops[1], 32)
        elif m == "clgrl":
            a, b = get(ops[0]), z3.BitVecVal(ex.image.constant(ops[1], 8), 64)
        else:
            a, b = get(ops[0]), get(ops[1]) if m == "clgr" else _imm(ops[1])
        path.cc = _compare_cc(a, b, signed=False)
    elif m in ("srlg", "sllg", "sllk", "srag"):
        d, _, b = ops[2]
        amount = (get(f"%r{b}" if b else 0) + d) & 63
        value = get(ops[1])
        if m == "sllk":  # 32 bits: a shift of 32 or more leaves zero
            _set_low(ex, path, ops[0], _low(z3.ZeroExt(32, _low(value)) << amount))
        else:
            ex.set(path, ops[0], {"srlg": z3.LShR(value, amount), "sllg": value << amount,
                                  "srag": value >> amount}[m])
            if m == "srag":
                path.cc = _sign_cc(value >> amount)
    elif m in ("risbg", "risbgz"):
        start, end, rotate = ops[2] & 63, ops[3] & 63, ops[4] & 63
        rotated = z3.RotateLeft(get(ops[1]), z3.BitVecVal(rotate, 64)) if rotate else get(ops[1])
        mask = _mask(start, end)
        kept = z3.BitVecVal(0, 64) if m == "risbgz" else get(ops[0]) & ~mask % (1 << 64)
        result = (rotated & mask) | kept
        ex.set(path, ops[0], result)
        path.cc = _sign_cc(result)
    elif m.startswith("locgr"):
        cond = decode.CONDITIONS.index(m[len("locgr"):])
        ex.set(path, ops[0], z3.If(_taken(path, cond), get(ops[1]), get(ops[0])))
    else:
        return _execute_memory(ex, path, insn, m, ops)
    return [(path, False)]


def _sub_cc(a, b, result):
    """A subtract's: the sign's, 3 on overflow."""
    top = a.size() - 1
    overflow = z3.And(z3.Extract(top, top, a) != z3.Extract(top, top, b),
                      z3.Extract(top, top, result) != z3.Extract(top, top, a))
    return z3.If(overflow, CC(3), _sign_cc(result))


def _execute_memory(ex, path, insn, m, ops):
    get = lambda name: ex.get(path, name)  # noqa: E731
    if m == "l":
        _set_low(ex, path, ops[0], _load(ex, path, insn, ops[1], 4))
    elif m == "llgt":
        ex.set(path, ops[0], z3.ZeroExt(32, _load(ex, path, insn, ops[1], 4) & 0x7FFFFFFF))
    elif m == "st":
        _store(ex, path, insn, ops[1], _low(get(ops[0])))
    elif m == "ste":
        _store(ex, path, insn, ops[1], z3.Extract(63, 32, get(ops[0])))
    elif m == "le":
        ex.set(path, ops[0], z3.Concat(_load(ex, path, insn, ops[1], 4), _low(get(ops[0]))))
    else:
        return _execute_fp(ex, path, insn, m, ops)
    return [(path, False)]


def _execute_fp(ex, path, insn, m, ops):
    env, get = ex.env, lambda name: ex.get(path, name)  # noqa: E731
    high = lambda name: z3.Extract(63, 32, get(name))  # noqa: E731
    if m == "efpc":
        _set_low(ex, path, ops[0], path.fpc)
    elif m == "ler":
        ex.set(path, ops[0], z3.Concat(high(ops[1]), _low(get(ops[0]))))
    elif m == "lzer":
        ex.set(path, ops[0], z3.Concat(z3.BitVecVal(0, 32), _low(get(ops[0]))))
    elif m == "lcdbr":
        value = get(ops[1]) ^ (1 << 63)
        ex.set(path, ops[0], value)
        path.cc = fp.sign_class(value)
    elif m in ("ledbr", "ledbra"):  # ledbra: by M3's rounding method
        short, raised = fp.ledbr(env, get(ops[2 if m == "ledbra" else 1]), ops[1] if m == "ledbra" else 0)
        return _raise(ex, path, ops[0], z3.Concat(short, _low(get(ops[0]))), raised)
    elif m == "ldebr":
        return _raise(ex, path, ops[0], *fp.ldebr(env, high(ops[1])))
    elif m == "ldeb":
        return _raise(ex, path, ops[0], *fp.ldebr(env, _load(ex, path, insn, ops[1], 4)))
    elif m == "cdfbr":
        return _raise(ex, path, ops[0], *fp.cdfbr(env, get(ops[1])))
    elif m == "mdb":
        return _raise(ex, path, ops[0], *fp.mdb(env, get(ops[0]), _load(ex, path, insn, ops[1], 8)))
    elif m == "cebr":
        cc, raised = fp.cebr(env, high(ops[0]), high(ops[1]))
        return _raise(ex, path, None, cc, raised)
    else:
        raise ProverError(f"instruction {m} {ops} at {insn.address:#x}")
    return [(path, False)]


def _raise(ex, path, name, result, raised):
    """The FPC after an instruction that may raise; a path that traps where
    an exception's mask is set, and one that goes on."""
    fpc, traps = fp.update(ex.env, path.fpc, raised)
    forks = path.trapped(traps, fpc)
    path.fpc = fpc
    if name is None:
        path.cc = z3.simplify(result)
    else:
        ex.set(path, name, result)
    return forks + [(path, False)]


Executor = symbolic.executor(s390.Machine, execute)
