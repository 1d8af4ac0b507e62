# SPDX-License-Identifier: MIT
"""What each MIPS64 instruction the module's code uses does to a path, as
the MIPS64 manual (volume II) gives it: a 32-bit operation's result
sign-extended; a branch's condition and a jump's target read before its
delay slot runs. Memory is the stack (sp-relative) or a constant the image
holds (a GOT slot, or an address one holds). An arithmetic floating-point
instruction writes the FCSR's Cause and Flags; one that traps ends its
path, in a delay slot too."""
import z3

import registers
import symbolic
from elf_image import ProverError
from mips64el import fp_model as fp
from mips64el import state as mips

SEXT32 = lambda v: z3.SignExt(32, z3.Extract(31, 0, v))  # noqa: E731
ARITHMETIC = {
    "daddu": lambda a, b: a + b, "dsubu": lambda a, b: a - b, "addu": lambda a, b: SEXT32(a + b),
    "subu": lambda a, b: SEXT32(a - b), "and": lambda a, b: a & b, "or": lambda a, b: a | b,
    "xor": lambda a, b: a ^ b, "nor": lambda a, b: ~(a | b),
    "sltu": lambda a, b: z3.If(z3.ULT(a, b), z3.BitVecVal(1, 64), z3.BitVecVal(0, 64)),
    "slt": lambda a, b: z3.If(a < b, z3.BitVecVal(1, 64), z3.BitVecVal(0, 64)),
    "dsllv": lambda a, b: a << (b & 63), "dsrlv": lambda a, b: z3.LShR(a, b & 63),
    "dsrav": lambda a, b: a >> (b & 63),
    "sllv": lambda a, b: SEXT32(a << (b & 31)),
    "srlv": lambda a, b: SEXT32(z3.LShR(a & 0xFFFFFFFF, b & 31)),
}
# immediates: (the operation, whether the immediate is sign-extended)
IMMEDIATE = {"daddiu": ("daddu", True), "addiu": ("addu", True), "andi": ("and", False),
             "ori": ("or", False), "xori": ("xor", False), "sltiu": ("sltu", True), "slti": ("slt", True)}
SHIFTS = {"sll": lambda a, n: SEXT32(a << n), "srl": lambda a, n: SEXT32(z3.LShR(a & 0xFFFFFFFF, n)),
          "sra": lambda a, n: SEXT32(SEXT32(a) >> n), "dsll": lambda a, n: a << n,
          "dsrl": lambda a, n: z3.LShR(a, n), "dsra": lambda a, n: a >> n,
          "dsll32": lambda a, n: a << (n + 32), "dsrl32": lambda a, n: z3.LShR(a, n + 32),
          "dsra32": lambda a, n: a >> (n + 32)}
BRANCHES = {"beq": lambda a, b: a == b, "bne": lambda a, b: a != b}
ZERO_BRANCHES = {"beqz": lambda a: a == 0, "bnez": lambda a: a != 0, "bgez": lambda a: a >= 0,
                 "bltz": lambda a: a < 0, "blez": lambda a: a <= 0, "bgtz": lambda a: a > 0}
LOADS = {"ld": (8, True), "lw": (4, True), "lwu": (4, False), "ldc1": (8, False), "lwc1": (4, False)}
STORES = {"sd": 8, "sw": 4, "sdc1": 8, "swc1": 4}
TRANSFERS = set(BRANCHES) | set(ZERO_BRANCHES) | {"b", "bc1f", "bc1t", "jr", "jalr", "jal"}


def _call_outside(ex, path, name, address):
    n = path.host_called(ex.outside, name, address, mips.ABI, path.f["f12"])
    if not z3.is_true(z3.simplify(path.x["t9"] == ex.image.external(name))):
        path.faults.append(f"calls {name} at {address:#x} with t9 not its address, where the ABI has it")
    path.fcsr_at_calls.append(path.fcsr)
    path.fcsr = ex.host  # its controls the entry's (the executor's assumptions)
    path.clobbered(path.x, mips.VOLATILE, 64)
    path.clobbered(path.f, [f"f{i}" for i in range(24)], 64)
    path.fcc = symbolic.fresh_bool("clobbered_fcc0")
    path.f["f0"] = z3.BitVec(registers.numbered("returned", n), 64)
    path.drop_stack(path.sp)


def _transfer(ex, path, insn, m, ops):
    """A branch or jump: its condition and target read now, its delay slot
    run, then the transfer (a call of the host, where the target is its)."""
    get = lambda name: ex.get(path, name)  # noqa: E731
    link = None
    if m in BRANCHES:
        cond, target = BRANCHES[m](get(ops[0]), get(ops[1])), ops[2]
    elif m in ZERO_BRANCHES:
        cond, target = ZERO_BRANCHES[m](get(ops[0])), ops[1]
    elif m in ("bc1f", "bc1t"):
        cond, target = (z3.Not(path.fcc) if m == "bc1f" else path.fcc), ops[0]
    elif m == "b":
        cond, target = z3.BoolVal(True), ops[0]
    else:  # jr, jalr: to a register's address
        cond = z3.BoolVal(True)
        target = symbolic.concrete(get(ops[0]), "a jump's target")
        link = "ra" if m == "jalr" else None
    cond = z3.simplify(cond)
    slot = ex.decode(insn.address + 4)
    if slot.mnemonic in TRANSFERS:
        raise ProverError(f"a transfer in a delay slot at {slot.address:#x}")
    after = insn.address + 8
    forks = []
    for taken, p in ((True, path), (False, path.copy())) if not z3.is_true(cond) else ((True, path),):
        p.condition.append(cond if taken else z3.Not(cond))
        for q, trapped in execute(ex, p, slot):
            forks.append((q, True) if trapped else
                         _land(ex, q, insn, target if taken else after, link if taken else None))
    return forks


def _land(ex, path, insn, target, link):
    # a tail call: the host returns to the caller's link
    host = symbolic.host_jump(ex, path, insn, target, _call_outside, path.x["ra"], link is None,
                              insn.address + 8, mips.RETURN)
    if host is not None:
        return host[0]
    if link is not None:
        ex.set(path, link, z3.BitVecVal(insn.address + 8, 64))
    path.pc = target
    return path, target == mips.RETURN


def execute(ex, path, insn):
    m, ops = insn.mnemonic, ex.operands(insn)
    get = lambda name: ex.get(path, name)  # noqa: E731
    if m in TRANSFERS:
        return _transfer(ex, path, insn, m, ops)
    if m == "nop":
        pass
    elif m == "move":
        ex.set(path, ops[0], get(ops[1]))
    elif m == "lui":
        ex.set(path, ops[0], z3.BitVecVal(symbolic.signed32(ops[1] << 16) % (1 << 64), 64))
    elif m in ARITHMETIC:
        ex.set(path, ops[0], ARITHMETIC[m](get(ops[1]), get(ops[2])))
    elif m in IMMEDIATE:
        op, signed = IMMEDIATE[m]
        imm = ops[2] if signed else ops[2] & 0xFFFF
        ex.set(path, ops[0], ARITHMETIC[op](get(ops[1]), z3.BitVecVal(imm % (1 << 64), 64)))
    elif m in SHIFTS:
        ex.set(path, ops[0], SHIFTS[m](get(ops[1]), ops[2]))
    elif m in ("ext", "dext", "dextm", "dextu"):
        pos, size = ops[2], ops[3]
        size += 32 if m == "dextm" else 0
        pos += 32 if m == "dextu" else 0
        field = z3.Extract(pos + size - 1, pos, get(ops[1]))
        ex.set(path, ops[0], z3.SignExt(32, z3.ZeroExt(32 - size, field)) if m == "ext"
               else z3.ZeroExt(64 - size, field))
    elif m in ("movz", "movn"):
        cond = get(ops[2]) == 0 if m == "movz" else get(ops[2]) != 0
        ex.set(path, ops[0], z3.If(cond, get(ops[1]), get(ops[0])))
    elif m in LOADS or m in STORES:
        memory = symbolic.based(ex, path, insn, *ops[1], "sp")  # (base, offset)
        symbolic.load_store(ex, path, insn, m, ops[0], memory, LOADS, STORES,
                            {"lwc1": lambda low: z3.Concat(symbolic.fresh("lwc1_high", 32), low)})
    else:
        return _execute_fp(ex, path, insn, m, ops)
    return [(path, False)]


def _execute_fp(ex, path, insn, m, ops):
    env, get = ex.env, lambda name: ex.get(path, name)  # noqa: E731
    env.taken = []
    done = _fp(ex, path, insn, m, ops, env, get)
    for p, _ in done if env.taken else ():  # the manual's open choices made, for a counterexample's account
        p.choices = getattr(p, "choices", ()) + tuple(env.taken)
    return done


def _fp(ex, path, insn, m, ops, env, get):
    low = lambda name: z3.Extract(31, 0, get(name))  # noqa: E731
    if m == "cfc1" and insn.op_str.endswith("$31"):  # capstone names the FCSR ra; FCC0 is its bit 23
        fcsr = path.fcsr & ~(1 << 23) | z3.If(path.fcc, z3.BitVecVal(1 << 23, 32), z3.BitVecVal(0, 32))
        ex.set(path, ops[0], z3.SignExt(32, fcsr))
    elif m == "mtc1":  # the word into the FPR's low half; the high half undefined
        ex.set(path, ops[1], z3.Concat(symbolic.fresh("mtc1_high", 32), low(ops[0])))
    elif m == "mfc1":
        ex.set(path, ops[0], z3.SignExt(32, low(ops[1])))
    elif m == "dmtc1":
        ex.set(path, ops[1], get(ops[0]))
    elif m in ("dmfc1", "mov.d"):
        ex.set(path, ops[0], get(ops[1]))
    elif m == "mov.s":
        ex.set(path, ops[0], z3.Concat(symbolic.fresh("mov_high", 32), low(ops[1])))
    elif m == "cvt.s.d":
        return _signal(ex, path, fp.cvt_s_d(env, get(ops[1])),
                       lambda r: ex.set(path, ops[0], z3.Concat(symbolic.fresh("cvt_high", 32), r)))
    elif m in ("cvt.d.s", "cvt.d.w"):
        return _signal(ex, path, getattr(fp, m.replace(".", "_"))(env, low(ops[1])),
                       lambda r: ex.set(path, ops[0], r))
    elif m == "mul.d":
        return _signal(ex, path, fp.mul_d(env, get(ops[1]), get(ops[2])), lambda r: ex.set(path, ops[0], r))
    elif m == "c.eq.s":
        return _signal(ex, path, fp.c_eq_s(env, low(ops[0]), low(ops[1])),
                       lambda r: setattr(path, "fcc", z3.simplify(r)))
    else:
        raise ProverError(f"instruction {m} {insn.op_str} at {insn.address:#x}")
    return [(path, False)]


def _signal(ex, path, outcome, write):
    """An arithmetic instruction's OUTCOME (its result, what it signals): a
    path that traps where an enabled exception or E is signalled (the
    destination and Flags as they were), and one that goes on, its result
    written by WRITE."""
    result, signalled = outcome
    fcsr, traps = fp.update(ex.env, path.fcsr, signalled)
    forks = path.trapped(traps, fcsr)
    path.fcsr = fcsr
    write(result)
    return forks + [(path, False)]


Executor = symbolic.executor(mips.Machine, execute)
