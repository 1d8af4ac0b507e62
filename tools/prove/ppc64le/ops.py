# SPDX-License-Identifier: MIT
"""What each Power instruction the module's code uses does to a path, as
the Power ISA (book I) gives it, in 64-bit mode; bits are numbered from the
most significant, as the ISA numbers them. Memory is the stack (r1-relative)
or a constant the image holds (a TOC-relative address). A floating-point
instruction whose exception is enabled ends its path with a trap; under
NI one that rounds, converts or compares gives the core's own result
(fp_model.own)."""
import z3

import registers
import symbolic
from elf_image import ProverError
from ppc64le import decode
from ppc64le import fp_model as fp
from ppc64le import state as ppc

ZERO64 = z3.BitVecVal(0, 64)
LOGIC = {"and": lambda a, b: a & b, "or": lambda a, b: a | b, "xor": lambda a, b: a ^ b,
         "andc": lambda a, b: a & ~b, "nor": lambda a, b: ~(a | b), "orc": lambda a, b: a | ~b,
         "sld": lambda a, b: z3.If(b & 64 == 0, a << (b & 63), ZERO64),
         "srd": lambda a, b: z3.If(b & 64 == 0, z3.LShR(a, b & 63), ZERO64),
         "slw": lambda a, b: z3.ZeroExt(32, z3.Extract(31, 0, z3.If(b & 32 == 0, a << (b & 31), ZERO64))),
         "srw": lambda a, b: z3.If(b & 32 == 0, z3.LShR(a & 0xFFFFFFFF, b & 31), ZERO64),
         "srad": lambda a, b: a >> z3.If(b & 64 == 0, b & 63, z3.BitVecVal(63, 64)),
         "sraw": lambda a, b: (z3.SignExt(32, z3.Extract(31, 0, a))
                               >> z3.If(b & 32 == 0, b & 31, z3.BitVecVal(31, 64)))}
UNARY = {"extsw": lambda a: z3.SignExt(32, z3.Extract(31, 0, a)),
         "extsh": lambda a: z3.SignExt(48, z3.Extract(15, 0, a)),
         "extsb": lambda a: z3.SignExt(56, z3.Extract(7, 0, a))}
IMMEDIATE = {"ori": lambda a, u: a | u, "oris": lambda a, u: a | (u << 16), "xori": lambda a, u: a ^ u,
             "xoris": lambda a, u: a ^ (u << 16), "andi.": lambda a, u: a & u,
             "andis.": lambda a, u: a & (u << 16)}
LOADS = {"ld": (8, False), "lwz": (4, False), "lwa": (4, True), "lbz": (1, False), "lhz": (2, False),
         "lha": (2, True), "lfd": (8, False), "lfs": (4, False)}
STORES = {"std": 8, "stdu": 8, "stw": 4, "stb": 1, "sth": 2, "stfd": 8, "stfs": 4}


def mask(begin, end):
    """MASK(begin, end) of the ISA: ones from bit BEGIN to bit END, wrapping."""
    ones = lambda b, e: ((1 << (e - b + 1)) - 1) << (63 - e)  # noqa: E731
    return ones(begin, end) if begin <= end else ones(begin, 63) | ones(0, end)


def rotl(value, n):
    return z3.RotateLeft(value, z3.BitVecVal(n, 64)) if n else value


def _cr0(path, value):
    """A record form's CR0: LT, GT, EQ of the result against 0, and SO."""
    path.cr[0] = _compare(value, ZERO64, signed=True, so=path.so)


def _compare(a, b, signed, so):
    less, greater = (a < b, a > b) if signed else (z3.ULT(a, b), z3.UGT(a, b))
    return z3.simplify(z3.If(less, z3.BitVecVal(8, 4), z3.If(greater, z3.BitVecVal(4, 4), z3.BitVecVal(2, 4)))
                       | z3.ZeroExt(3, so))


def _call_outside(ex, path, name, address):
    path.fpscr_at_calls.append(path.fpscr)
    n = path.host_called(ex.outside, name, address, ppc.ABI, path.f["f1"])
    if not z3.is_true(z3.simplify(path.r["r2"] == ex.image.toc)):
        path.faults.append(f"calls {name} at {address:#x} with r2 not the TOC")
    host = z3.BitVec(registers.numbered("host_fpscr", n), 32)
    ex.assumptions_of_host(path, host)
    path.fpscr = host
    path.clobbered(path.r, ppc.VOLATILE, 64)
    path.clobbered(path.f, [f"f{i}" for i in range(14)], 64)
    path.clobbered(path.cr, (0, 1, 5, 6, 7), 4, "cr")
    path.ctr = symbolic.fresh("clobbered_ctr", 64)
    path.lr = symbolic.fresh("clobbered_lr", 64)
    path.f["f1"] = z3.BitVec(registers.numbered("returned", n), 64)
    # the callee may write below r1 and the frame header's CR, LR and TOC words
    for at in [a for a in path.stack if a < path.sp or path.sp + 8 <= a < path.sp + 32]:
        del path.stack[at]


def _branch_to(ex, path, insn, target, link):
    # a tail call: the host returns to the caller's link
    host = symbolic.host_jump(ex, path, insn, target, _call_outside, path.lr, not link, insn.address + 4,
                              ppc.RETURN)
    if host is not None:
        return host
    if link:
        path.lr = z3.BitVecVal(insn.address + 4, 64)
    path.pc = target
    return [(path, False)]


def _condition(path, bo, bi):
    """A bc's condition, where BO tests CR alone (or nothing); CTR's forms are refused."""
    if bo & 0b10100 == 0b10100:
        return z3.BoolVal(True)
    if bo & 0b10100 != 0b00100:
        raise ProverError(f"a branch on CTR (BO {bo})")
    field, bit = divmod(_bit_number(bi), 4)
    value = z3.Extract(3 - bit, 3 - bit, path.cr[field]) == 1
    return value if bo & 8 else z3.Not(value)


def _bit_number(text):
    if text in decode.CONDITIONS:
        return decode.CONDITIONS.index(text)
    field, name = text.split("+")
    return 4 * int(field[len("4*cr"):]) + decode.CONDITIONS.index(name)


def _return(path, cond):
    """bclr: to the link register where COND holds."""
    target = symbolic.concrete(path.lr, "return address")
    if z3.is_true(z3.simplify(cond)):
        path.pc = target
        return [(path, target == ppc.RETURN)]
    taken = path.copy()
    taken.condition.append(cond)
    taken.pc = target
    path.condition.append(z3.Not(cond))
    return [(taken, target == ppc.RETURN), (path, False)]


def _load(ex, path, insn, m, ops):
    memory = symbolic.based(ex, path, insn, *reversed(ops[1]), "r1")  # offset(base)
    symbolic.load_store(ex, path, insn, m, ops[0], memory, LOADS, STORES, {"lfs": fp.widened})


def _store(ex, path, insn, m, ops):
    if m == "stfs":
        raise ProverError(f"stfs at {insn.address:#x}")
    memory = symbolic.based(ex, path, insn, *reversed(ops[1]), "r1")
    symbolic.load_store(ex, path, insn, m, ops[0], memory, LOADS, STORES, {})
    if m == "stdu":
        path.sp = memory[0]


def execute(ex, path, insn):
    m, ops = insn.mnemonic, insn.operands
    get = lambda name: ex.get(path, name)  # noqa: E731
    record = m.endswith(".") and m not in ("andi.", "andis.")
    base = m[:-1] if record else m
    if base in ("addi", "addis"):
        value = ops[2] << 16 if base == "addis" else ops[2]
        ex.set(path, ops[0], get(ops[1]) + z3.BitVecVal(value % (1 << 64), 64))
    elif base in IMMEDIATE:
        value = IMMEDIATE[base](get(ops[1]), z3.BitVecVal(ops[2], 64))
        ex.set(path, ops[0], value)
        if base in ("andi.", "andis."):
            _cr0(path, value)
    elif base == "subfic" or base == "mulli":
        a, imm = get(ops[1]), z3.BitVecVal(ops[2] % (1 << 64), 64)
        if base == "subfic":  # its carry, XER's CA, is read by nothing the model runs
            ex.set(path, ops[0], imm - a)
        else:
            ex.set(path, ops[0], a * imm)
    elif base in ("cmpi", "cmpli", "cmp", "cmpl"):
        a = get(ops[2])
        b = get(ops[3]) if base in ("cmp", "cmpl") else z3.BitVecVal(ops[3] % (1 << 64), 64)
        signed = base in ("cmpi", "cmp")
        if ops[1] == 0:  # the low words
            extend = z3.SignExt if signed else z3.ZeroExt
            a, b = extend(32, z3.Extract(31, 0, a)), extend(32, z3.Extract(31, 0, b))
        path.cr[int(ops[0][2:])] = _compare(a, b, signed, path.so)
    elif base in LOGIC:
        value = LOGIC[base](get(ops[1]), get(ops[2]))
        ex.set(path, ops[0], value)
    elif base in UNARY:
        ex.set(path, ops[0], UNARY[base](get(ops[1])))
    elif base == "sradi":
        ex.set(path, ops[0], get(ops[1]) >> ops[2])
    elif base in ("add", "subf", "mulld"):
        a, b = get(ops[1]), get(ops[2])
        ex.set(path, ops[0], {"add": a + b, "subf": b - a, "mulld": a * b}[base])
    elif base == "neg":
        ex.set(path, ops[0], -get(ops[1]))
    elif base in ("rldicl", "rldicr", "rldic", "rldimi"):
        rs, sh, mb = get(ops[1]), ops[2], ops[3]
        rotated = rotl(rs, sh)
        bits = {"rldicl": mask(mb, 63), "rldicr": mask(0, mb), "rldic": mask(mb, 63 - sh),
                "rldimi": mask(mb, 63 - sh)}[base]
        value = rotated & bits
        if base == "rldimi":
            value = value | (get(ops[0]) & (~bits % (1 << 64)))
        ex.set(path, ops[0], value)
    elif base == "rlwinm":
        low = z3.Extract(31, 0, get(ops[1]))
        rotated = rotl(z3.Concat(low, low), ops[2])
        ex.set(path, ops[0], rotated & mask(ops[3] + 32, ops[4] + 32))
    else:
        return _execute_more(ex, path, insn, m, ops, record)
    if record:
        _cr0(path, ex.get(path, ops[0]))
    return [(path, False)]


def _execute_more(ex, path, insn, m, ops, record):
    get = lambda name: ex.get(path, name)  # noqa: E731
    if record:
        raise ProverError(f"{m} at {insn.address:#x}")
    if m in LOADS:
        _load(ex, path, insn, m, ops)
    elif m in STORES:
        _store(ex, path, insn, m, ops)
    elif m in ("b", "bl"):
        return _branch_to(ex, path, insn, ops[0], m == "bl")
    elif m == "bc":
        return symbolic.branch(path, _condition(path, ops[0], ops[1]), ops[2])
    elif m == "bclr":
        if ops[2]:
            raise ProverError(f"bclr with a hint at {insn.address:#x}")
        return _return(path, _condition(path, ops[0], ops[1]))
    elif m == "mfspr" and ops[1] == 8:
        ex.set(path, ops[0], path.lr)
    elif m == "mtspr" and ops[0] == 8:
        path.lr = get(ops[1])
    elif m == "mfvsrd":
        ex.set(path, ops[0], get(ops[1]))
    elif m == "mfvsrwz":
        ex.set(path, ops[0], z3.ZeroExt(32, z3.Extract(31, 0, get(ops[1]))))
    elif m in ("mtvsrd", "mtvsrwa", "mtvsrwz"):
        value = get(ops[1])
        if m != "mtvsrd":
            value = (z3.SignExt if m == "mtvsrwa" else z3.ZeroExt)(32, z3.Extract(31, 0, value))
        ex.set(path, ops[0], value)
    else:
        return _execute_fp(ex, path, insn, m, ops)
    return [(path, False)]


def _execute_fp(ex, path, insn, m, ops):
    env, get = ex.env, lambda name: ex.get(path, name)  # noqa: E731
    sign = z3.BitVecVal(1 << 63, 64)
    if m in ("xxlxor", "xxlor"):
        a, b = get(ops[1]), get(ops[2])
        ex.set(path, ops[0], a ^ b if m == "xxlxor" else a | b)
    elif m == "fmr":
        ex.set(path, ops[0], get(ops[1]))
    elif m == "fneg":
        ex.set(path, ops[0], get(ops[1]) ^ sign)
    elif m == "fabs":
        ex.set(path, ops[0], get(ops[1]) & ~sign)
    elif m == "fnabs":
        ex.set(path, ops[0], get(ops[1]) | sign)
    elif m == "xscvdpspn":
        ex.set(path, ops[0], fp.xscvdpspn(get(ops[1]), env, symbolic.fresh_bool("ni_flushed")))
    elif m == "xscvspdpn":
        ex.set(path, ops[0], fp.xscvspdpn(get(ops[1])))
    elif m == "mffsl":
        ex.set(path, ops[0], fp.mffsl(path.fpscr, symbolic.fresh("mffsl_high", 56)))
    elif m == "mffs":
        ex.set(path, ops[0], fp.mffs(path.fpscr, symbolic.fresh("mffs_high", 32)))
    elif m in ("frsp", "xscvdpsp", "fcfid"):
        a = get(ops[1])
        status = fp.status_of("single" if m != "fcfid" else m, env, path.fpscr, a)
        return _raise(ex, path, ops[0], getattr(fp, m)(env, a), status)
    elif m == "fmul":
        a, c = get(ops[1]), get(ops[2])
        return _raise(ex, path, ops[0], fp.fmul(env, a, c), fp.status_of(m, env, path.fpscr, a, c))
    elif m == "fcmpu":
        a, b = get(ops[1]), get(ops[2])
        return _raise(ex, path, None, fp.fcmpu(env, a, b), fp.status_of(m, env, path.fpscr, a, b),
                      cr=int(ops[0][2:]))
    else:
        raise ProverError(f"instruction {m} {ops} at {insn.address:#x}")
    return [(path, False)]


def _raise(ex, path, name, outcome, status, cr=None):
    """The FPSCR after an instruction that may raise (STATUS its FR, FI and
    FPRF); a path that traps where its exception is enabled (but in the
    ignore mode), and one that goes on."""
    result, raised = outcome
    if name is not None:  # an enabled invalid operation leaves the target as it was
        invalid = z3.And(ex.env.enabled(fp.VE), raised & fp.INVALID != 0)
        result = z3.If(invalid, ex.get(path, name), result)
    result, raised, traps, status = fp.own(ex.env, result, raised, fp.trapping(ex.env, raised), status)
    fpscr, traps = fp.update(ex.env, path.fpscr, raised, True, status, traps)
    traps = z3.simplify(traps)
    forks = path.trapped(traps, fpscr)
    path.fpscr = fpscr
    if cr is None:
        ex.set(path, name, result)
    else:
        path.cr[cr] = z3.simplify(result)
    return forks + [(path, False)]


class Executor(ppc.Machine):
    """The machine, with this file's instruction table."""

    def step(self, path, insn):
        return execute(self, path, insn)

    def assumptions_of_host(self, path, host):
        """The host keeps the FPSCR's controls, and leaves it as a program may."""
        path.condition += [fp.consistent(host), z3.Extract(7, 0, host) == z3.Extract(7, 0, self.entry_fpscr)]
