# SPDX-License-Identifier: MIT
"""Holds the prover's AArch64 integer instructions and moves against the
target (its emulator here): each form the model has (moves, arithmetic
with and without NZCV, logic, shifts, bit-field extraction, conditional
selects in every condition, fmov and fneg, the stack's stp and ldp), over
edge values of x0, x1, d0, d1 and a 16-byte slot at sp, and every NZCV
where the form reads it; x0, x1, NZCV, d0, d1, the slot, the 16 bytes
below it and sp's change must agree, but for a word the model leaves free
(never written)."""
import itertools
import tempfile

import capstone
import z3

import assembled
import int_probe
import symbolic
from aarch64 import ops
from aarch64 import state as a64

CONDS = ["eq", "ne", "hs", "lo", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le"]
FORMS = (
    ["mov x0, x1", "mov w0, w1", "mov w0, #0x7f", "mov x0, #-2", "movz x0, #0x1234, lsl #16",
     "movn w0, #5", "movk x0, #0xbeef, lsl #32", "movk w0, #0x1, lsl #16"]
    + [f"{m} {r}0, {r}0, {s}" for m in ("add", "sub", "adds", "subs") for r in "xw"
       for s in (f"{r}1", "#0x7f", "#0x7f, lsl #12", f"{r}1, lsl #3", f"{r}1, lsr #2", f"{r}1, asr #31")]
    + [f"{m} {r}0, {s}" for m in ("cmp", "cmn") for r in "xw" for s in (f"{r}1", "#5", f"{r}1, lsl #2")]
    + [f"{m} {r}0, {r}0, {s}" for m in ("and", "orr", "eor", "ands") for r in "xw"
       for s in (f"{r}1", "#0xff", "#0x80000000", f"{r}1, lsl #4", f"{r}1, lsr #31")]
    + [f"tst {r}0, {s}" for r in "xw" for s in (f"{r}1", "#0x7f800000")]
    + [f"{m} {r}0, {r}0, {s}" for m in ("lsl", "lsr", "asr") for r in "xw" for s in (f"{r}1", "#3", "#31")]
    + ["ubfx x0, x1, #3, #7", "ubfx w0, w1, #29, #3", "ubfx x0, x1, #52, #11", "ubfx w0, w1, #0, #32"]
    + [f"csel {r}0, {r}0, {r}1, {c}" for r in "xw" for c in CONDS]
    + [f"csinc w0, w0, w1, {c}" for c in CONDS] + [f"cinc w0, w0, {c}" for c in CONDS]
    + [f"cset w0, {c}" for c in CONDS])
MOVES = ["fmov d0, x1", "fmov x0, d1", "fmov s0, w1", "fmov w0, s1", "fmov d0, d1", "fmov s0, s1",
         "fneg d0, d1", "fneg s0, s1", "stp x0, x1, [sp]", "ldp x0, x1, [sp]", "stp x1, x0, [sp, #-16]!",
         "ldp x0, x1, [sp], #16", "stp d0, d1, [sp, #8]", "ldp d0, d1, [sp]", "stp w0, w1, [sp, #4]"]
VALUES = [0, 1, 0x7F, 0x80, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x3F, 0x40,
          0x8000000000000000, 0xFFFFFFFFFFFFFFFF, 0x123456789ABCDEF0, 0x7FF0000000000000]
SELECTED = [0, 1, 0xFFFFFFFFFFFFFFFF]  # a conditional's operands, in every NZCV
DOUBLES = [0x8000000000000001, 0x3FF0000080000000]  # d0, d1 and the slot's words


def _reads_nzcv(form):
    return form.split()[0] in ("csel", "csinc", "cinc", "cset")


def _functions(forms):
    """One function a form: s[0..6] x0, x1, NZCV, d0, d1 and the slot in;
    s[7..16] out, with the 16 bytes below the slot and sp's change. The
    slot lies at sp, 16 bytes into 64 the probe keeps, x10 keeping sp."""
    def body(form):
        return ["mov x9, x0", "sub sp, sp, #64", "add sp, sp, #16", "ldp x3, x4, [x9, #40]",
                "stp x3, x4, [sp]", "ldr d0, [x9, #24]", "ldr d1, [x9, #32]", "ldp x0, x1, [x9]",
                "ldr x2, [x9, #16]", "msr nzcv, x2", "mov x10, sp", form, "mrs x2, nzcv", "mov x11, sp",
                "sub x11, x11, x10", "mov sp, x10", "stp x0, x1, [x9, #56]", "str x2, [x9, #72]",
                "str d0, [x9, #80]", "str d1, [x9, #88]", "ldp x3, x4, [sp]", "stp x3, x4, [x9, #96]",
                "ldp x5, x6, [sp, #-16]", "stp x5, x6, [x9, #112]", "str x11, [x9, #128]",
                "add sp, sp, #48", "ret"]
    return [""] + [body(form) for form in forms]


DRIVER = assembled.driver(7, 10, 's[2] <<= 28; ', ' s[9] >>= 28;')


_INSNS = []  # the decoded forms, for the workers (which fork with them)


def _model(args):
    """The words after the form, each with the mask of the bits the model defines."""
    index, (x0, x1, nzcv, d0, d1, slot0, slot1) = args
    ex = int_probe.executor(ops)
    base = a64.STACK - 256
    path = int_probe.started(a64.Path(0x1000), base, (("x", "x0"), ("x", "x1")), (x0, x1), (slot0, slot1), 0)
    path.nzcv = {f: z3.BoolVal(bool(nzcv >> (3 - i) & 1)) for i, f in enumerate("NZCV")}
    path.v[0] = z3.Concat(z3.BitVec("entry_v0_high", 64), z3.BitVecVal(d0, 64))
    path.v[1] = z3.Concat(z3.BitVec("entry_v1_high", 64), z3.BitVecVal(d1, 64))
    before = (path.v[0], path.v[1], dict(path.stack))
    [(after, _)] = ex.step(path, _INSNS[index])
    every = (1 << 64) - 1
    flags = sum(z3.is_true(z3.simplify(after.nzcv[f])) << (3 - i) for i, f in enumerate("NZCV"))
    regs = [symbolic.defined(after.x["x0"]), symbolic.defined(after.x["x1"]), (flags, 0xF)]
    untouched = (after.v[0] is before[0] and after.v[1] is before[1]
                 and after.stack.keys() == before[2].keys()
                 and all(after.stack[k] is v for k, v in before[2].items()))
    if untouched:  # the form's own registers alone (most): the rest as it was
        return regs + [(d0, every), (d1, every), (slot0, every), (slot1, every), (0, 0), (0, 0),
                       ((after.sp - base) & every, every)]

    def word(address):
        parts = [after.stack.get(address + k, z3.BitVec(f"unwritten_{address + k}", 8)) for k in range(8)]
        return z3.Concat(*reversed(parts))
    return (regs + [symbolic.defined(z3.Extract(63, 0, after.v[i])) for i in (0, 1)]
            + [symbolic.defined(word(base + k)) for k in (0, 8, -16, -8)]
            + [((after.sp - base) & every, every)])


def check(cc, emulator, jobs=None):
    """(cases, [differences]) of every form over the edge values, run by EMULATOR."""
    with tempfile.TemporaryDirectory() as work:
        forms = FORMS + MOVES
        exe = assembled.probe(work, cc, "a64_int_probe", _functions(forms), DRIVER, ["-static"])
        insns = assembled.decoded(work, cc, "", forms,
                                  capstone.Cs(capstone.CS_ARCH_ARM64, capstone.CS_MODE_ARM))
        table = [(i, (a, b, n, DOUBLES[0], DOUBLES[1], DOUBLES[1], DOUBLES[0]))
                 for i in range(len(FORMS)) for a, b, n in (
                     itertools.product(SELECTED, SELECTED, range(16)) if _reads_nzcv(FORMS[i])
                     else itertools.product(VALUES, VALUES[::2], (0x5,)))]
        table += [(len(FORMS) + i, (a, b, 0x5, d0, d1, d1 ^ b, d0 ^ a)) for i in range(len(MOVES))
                  for a, b, d0, d1 in itertools.product(VALUES[::2], VALUES[::3], DOUBLES, DOUBLES)]
        _INSNS[:] = insns
        names = ["x0", "x1", "NZCV", "d0", "d1", "slot low", "slot high", "below low", "below high",
                 "sp's change"]
        return assembled.compared(emulator, exe, table, forms, _model, names, jobs)
