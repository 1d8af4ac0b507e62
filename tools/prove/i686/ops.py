# SPDX-License-Identifier: MIT
"""What each i686 instruction the module's code uses does to a path: the
stack's at 4 bytes, the double shifts, the x87's; the rest is x86-64's at
32 bits. An x87 instruction that waits first traps where a flag is raised
with its exception unmasked: the path ends there, as gl_sqrt's caller
would see it."""
import z3

import registers
import symbolic
from elf_image import ProverError
from i686 import fp_model as x87
from i686 import state as cpu
from x86_64 import ops as x64
from x86_64 import state as x64_state

WAITING = {"fld", "fldz", "fst", "fstp", "fucomip", "fimul", "fchs"}


def _pop(path):
    return x64._pop(path, 32)


_push = x64._push  # a 32-bit value: 4 bytes


def _pending(ex, path):
    """A flag raised in this phase with its exception unmasked."""
    raised = path.raised[path.phase]
    return z3.Or([z3.And(v, z3.Not(ex.env.masks[f])) for f, v in raised.items()] or [z3.BoolVal(False)])


def _trap_or_not(ex, path):
    """The path that traps here, ended, and the one that goes on. Where
    nothing was raised since the last wait, the path goes on: it did not
    trap there."""
    raised = path.raised[path.phase]
    seen = (path.phase, tuple(sorted((f, v.get_id()) for f, v in raised.items())))
    pending = z3.simplify(_pending(ex, path))
    if z3.is_false(pending) or getattr(path, "waited", None) == seen:
        return None, path
    trapped = path.copy()
    trapped.condition.append(pending)
    trapped.trap = (path.phase, dict(raised))
    path.condition.append(z3.Not(pending))
    path.waited = seen
    return trapped, path


def _raise(path, flags):
    raised = path.raised[path.phase]
    for f, v in flags.items():
        raised[f] = z3.simplify(z3.Or(raised.get(f, z3.BoolVal(False)), v))


def _stopped(ex, flags):
    """Whether an unmasked exception keeps the instruction's destination unwritten."""
    return z3.Or([z3.And(flags[f], z3.Not(ex.env.masks[f])) for f in x87.FLAGS])


def _control_word(env):
    """The control word as fnstcw stores it: the masks, precision and
    rounding controls; the reserved bits and infinity control (6, 7, 12 to
    15), whatever they hold."""
    word = z3.ZeroExt(14, env.pc) << 8 | z3.ZeroExt(14, env.rc) << 10
    for i, f in enumerate(x87.FLAGS):
        word = word | z3.If(env.masks[f], z3.BitVecVal(1 << i, 16), z3.BitVecVal(0, 16))
    return z3.simplify(word | (symbolic.fresh("cw_other_bits", 16) & z3.BitVecVal(0xF0C0, 16)))


def _st(path, i):
    if len(path.fpu) <= i:
        raise ProverError("an x87 stack underflow")
    return path.fpu[-1 - i]


def _call_outside(ex, path, insn, name):
    """The host's routine, as the i386 ABI has it: called with esp 0 mod 16
    and the x87 stack empty; it may write anything below esp, keeps ebx,
    ebp, esi, edi and the control word, and returns its double in st(0),
    any 80-bit value."""
    if name != ex.outside:
        raise ProverError(f"a call of {name} at {insn.address:#x}")
    esp = symbolic.concrete(path.regs["rsp"], "esp")
    cpu.ABI.check_alignment(path, esp, name, insn.address)
    if path.fpu:
        path.faults.append(f"calls {name} at {insn.address:#x} with {len(path.fpu)} x87 registers in use")
    path.calls.append(path.read_memory(esp, 64))
    path.condition_at_call = len(path.condition)  # what the call's obligations rest on
    path.drop_stack(esp)
    path.phase = "after"
    path.clobbered(path.regs, cpu.CALLER_SAVED, 64)
    path.fpu = [z3.BitVec(registers.numbered("returned", len(path.calls)), 80)]
    x64._undefined(path, "CF", "ZF", "SF", "OF", "PF")


def _double_shift(ex, path, insn, ops, left):
    dest, src = ex.read(path, insn, ops[0]), ex.read(path, insn, ops[1])
    count = ex.read(path, insn, ops[2], 8) if ops[2].type == x64_state.X.X86_OP_REG else \
        z3.BitVecVal(ops[2].imm, 8)
    n = z3.ZeroExt(24, count & 31)
    if left:
        result = z3.If(n == 0, dest, (dest << n) | z3.LShR(src, 32 - n))
        carry = z3.Extract(0, 0, z3.LShR(dest, 32 - n)) == 1
    else:
        result = z3.If(n == 0, dest, z3.LShR(dest, n) | (src << (32 - n)))
        carry = z3.Extract(0, 0, z3.LShR(dest, n - 1)) == 1
    zero = n == 0
    old = dict(path.flags)
    x64._zf_sf_pf(path, result)
    for f in ("ZF", "SF", "PF"):
        path.flags[f] = z3.If(zero, old[f], path.flags[f])
    path.flags["CF"] = z3.If(zero, old["CF"], carry)
    path.flags["OF"] = z3.If(zero, old["OF"], symbolic.fresh_bool("undefined_OF"))
    ex.write(path, insn, ops[0], result)


def _x87(ex, path, insn, m, ops):
    env = ex.env
    trapped, path = _trap_or_not(ex, path)
    out = [(trapped, True)] if trapped is not None else []
    mem = [op for op in ops if op.type == x64_state.X.X86_OP_MEM]
    regs = [insn.reg_name(op.reg) for op in ops if op.type == x64_state.X.X86_OP_REG]
    if m == "fld" and mem:
        size = mem[0].size
        if size == 10:
            path.fpu.append(ex.read(path, insn, mem[0], 80))
        else:
            value, flags = x87.fld(env, ex.read(path, insn, mem[0], size * 8))
            _raise(path, flags)
            path.fpu.append(z3.simplify(value))
    elif m == "fld":
        path.fpu.append(_st(path, int(regs[0][3:-1]) if regs[0] != "st(0)" else 0))
    elif m == "fldz":
        path.fpu.append(z3.BitVecVal(0, 80))
    elif m in ("fst", "fstp") and mem:
        size, top = mem[0].size, _st(path, 0)
        if size == 10:
            ex.write(path, insn, mem[0], top)
        else:
            value, flags = x87.fst(env, top, 8 if size == 4 else 11)
            _raise(path, flags)
            stopped = _stopped(ex, flags)
            unwritten = symbolic.fresh("unwritten", size * 8)
            ex.write(path, insn, mem[0], z3.simplify(z3.If(stopped, unwritten, value)))
            if m == "fstp":  # a stopped store does not pop; the path traps at the next wait
                path.fpu.pop()
                return out + [(path, False)]
        if m == "fstp":
            path.fpu.pop()
    elif m in ("fst", "fstp"):
        i = int(regs[0][3:-1]) if regs[0] != "st(0)" else 0
        path.fpu[-1 - i] = _st(path, 0)
        if m == "fstp":
            path.fpu.pop()
    elif m == "fucomip":
        other = [r for r in regs if r != "st(0)"]
        i = int(other[0][3:-1]) if other else 1
        (zf, pf, cf), flags = x87.fucomi(env, _st(path, 0), _st(path, i))
        _raise(path, flags)
        stopped = _stopped(ex, flags)
        for name, v in (("ZF", zf), ("PF", pf), ("CF", cf)):
            path.flags[name] = z3.If(stopped, symbolic.fresh_bool("unset_" + name), v)
        path.flags["OF"] = path.flags["SF"] = z3.BoolVal(False)
        path.fpu.pop()
    elif m == "fimul":
        value, flags = x87.fimul(env, _st(path, 0), ex.read(path, insn, mem[0], 32))
        _raise(path, flags)
        path.fpu[-1] = z3.simplify(z3.If(_stopped(ex, flags), _st(path, 0), value))
    elif m == "fchs":
        path.fpu[-1] = _st(path, 0) ^ z3.BitVecVal(1 << 79, 80)
    else:
        raise symbolic.unknown(insn)
    if len(path.fpu) > 8:
        raise ProverError(f"an x87 stack overflow at {insn.address:#x}")
    return out + [(path, False)]


def execute(ex, path, insn):
    m, ops = insn.mnemonic, insn.operands
    if m in WAITING:
        return _x87(ex, path, insn, m, ops)
    if m == "fnstcw":  # no wait: it raises nothing and traps nowhere
        ex.write(path, insn, ops[0], _control_word(ex.env))
    elif m == "push":
        _push(path, ex.read(path, insn, ops[0], 32))
    elif m == "pop":
        ex.write(path, insn, ops[0], _pop(path))
    elif m == "leave":
        path.regs["rsp"] = path.regs["rbp"]
        path.regs["rbp"] = z3.ZeroExt(32, _pop(path))
    elif m == "call":
        if ops[0].type != x64_state.X.X86_OP_IMM:
            raise ProverError(f"an indirect call at {insn.address:#x}")
        name = ex.name_of(ops[0].imm)
        if name is not None:
            pending = z3.simplify(_pending(ex, path))
            if not z3.is_false(pending):  # the host's first x87 instruction traps
                trapped, path = _trap_or_not(ex, path)
                _call_outside(ex, path, insn, name)
                return [(trapped, True), (path, False)]
            _call_outside(ex, path, insn, name)
        else:
            _push(path, z3.BitVecVal(path.pc, 32))
            path.pc = ops[0].imm
    elif m == "ret":
        path.pc = symbolic.concrete(_pop(path), "return address")
        if path.pc != cpu.RETURN:
            return [(path, False)]
        trapped, path = _trap_or_not(ex, path)  # the caller's next x87 instruction traps
        return ([(trapped, True)] if trapped is not None else []) + [(path, True)]
    elif m in ("shld", "shrd"):
        _double_shift(ex, path, insn, ops, m == "shld")
    elif m == "jmp" and ops[0].type == x64_state.X.X86_OP_IMM and ex.name_of(ops[0].imm) is not None:
        raise ProverError(f"a tail call at {insn.address:#x}")
    else:
        return x64.execute(ex, path, insn)
    return [(path, False)]


Executor = symbolic.executor(cpu.Machine, execute)
