# SPDX-License-Identifier: MIT
"""i686's model check: the x87 instructions gl_sqrt runs (fld and fst of
floats and doubles, fucomi, fimul), over the edge values and 80-bit
patterns the x87 has (denormals, pseudo-denormals, unnormals, pseudo-NaNs
and pseudo-infinities among them), in control words of every rounding
control, every precision control for fimul, and masks all set, all clear
and each exception unmasked alone; run natively by probe.c (32-bit code
runs on an x86-64 Linux). A result is compared where no flag is raised
with its exception unmasked (then the destination is unwritten)."""
import itertools
import os
import subprocess

import z3

from edges import DOUBLES, FLOATS
from i686 import fp_model as x87
from i686 import int_cases

fp = x87  # the model whose rules a check may flip
CONTROL = "control word"
WHAT = "result and status flags (EFLAGS for fucomi)"
HERE = os.path.dirname(os.path.abspath(__file__))
EXTS = [0x0, 0x8000 << 64, 0x3FFF8000000000000000, 0x3FFF8000010000000001, 0x3FFF8000008000000000,
        0x3FFF8000017FFFFFFFFF, 0x407EFFFFFF8000000000, 0x407EFFFFFF7FFFFFFFFF, 0x407F8000000000000000,
        0x7FFEFFFFFFFFFFFFFFFF, 0x00018000000000000000, 0x00000000000000000001, 0x00008000000000000000,
        0x3FFF4000000000000000, 0x7FFF0000000000000000, 0x7FFF8000000000000000, 0xFFFF8000000000000000,
        0x7FFFC000000000000000, 0x7FFF8000000000000001, 0x7FFF0000000000000001, 0x3F698000000000000000,
        0x3F6AC000000000000000, 0x3F69C000000000000001, 0x3BCC8000000000000000, 0x3C00FFFFFFFFFFFFF800,
        0xBFFF8000000000000001,
        0x3F80FFFFFF8000000000, 0x3C00FFFFFFFFFFFFFC00]  # tiny before rounding, not after
INTS = [0, 1, 3, 0x7FFFFF, -5 & 0xFFFFFFFF, 0x7FFFFFFF]
MASKS = [0x3F, 0x00, 0x3E, 0x3D, 0x37, 0x2F, 0x1F]  # all, none, IE, DE, OE, UE, PE unmasked


def cases():
    for rc, masks in itertools.product(range(4), MASKS):
        cw = 0x340 | rc << 10 | masks  # 64-bit precision
        for x in FLOATS:
            yield "fld32", cw, x, 0
        for d in DOUBLES:
            yield "fld64", cw, d, 0
        for e in EXTS:
            yield "fst32", cw, e, 0
            yield "fst64", cw, e, 0
        for a, b in itertools.product(EXTS[::2], EXTS[1::3]):
            yield "fucomi", cw, a, b
        for pc in (0, 2, 3):
            for e, n in itertools.product(EXTS, INTS):
                yield "fimul", cw & ~0x300 | pc << 8, e, n


def settings_count():
    return 4 * len(MASKS) * 3


def _unwritten(cw, flags):
    """Whether a flag was raised with its exception unmasked."""
    return flags & ~cw & 0x3F != 0


def _answer(op, cw, result, flags, eflags):
    return (0 if _unwritten(cw, flags) else result), flags, eflags


def model(case):
    op, cw, a, b = case
    env = x87.Env.of_cw(cw)
    bv = z3.BitVecVal
    eflags = 0
    if op in ("fld32", "fld64"):
        result, flags = x87.fld(env, bv(a, 32 if op == "fld32" else 64))
    elif op in ("fst32", "fst64"):
        result, flags = x87.fst(env, bv(a, 80), 8 if op == "fst32" else 11)
    elif op == "fucomi":
        (zf, pf, cf), flags = x87.fucomi(env, bv(a, 80), bv(b, 80))
        result = bv(0, 80)
        eflags = sum(bit for bit, v in ((0x40, zf), (0x4, pf), (0x1, cf)) if z3.is_true(z3.simplify(v)))
    else:
        result, flags = x87.fimul(env, bv(a, 80), bv(b, 32))
    raised = sum(1 << i for i, f in enumerate(x87.FLAGS) if z3.is_true(z3.simplify(flags[f])))
    if op == "fucomi" and _unwritten(cw, raised):
        eflags = 0  # the probe's EFLAGS then are what they were
    return _answer(op, cw, z3.simplify(result).as_long(), raised, eflags)


def run(work, cc, emulator):
    """(table, the probe's answers as tuples), run natively."""
    exe = os.path.join(work, "x87_probe")
    subprocess.run([cc, "-O1", "-static", "-o", exe, os.path.join(HERE, "probe.c")], check=True)
    table = list(cases())
    text = "".join(f"{op} {w:x} {a >> 64:x} {a & (1 << 64) - 1:x} {b >> 64:x} {b & (1 << 64) - 1:x}\n"
                   for op, w, a, b in table)
    out = subprocess.run(emulator + [exe], input=text, capture_output=True, text=True, check=True)
    answers = []
    for (op, cw, _, _), line in zip(table, out.stdout.splitlines()):
        high, low, flags, eflags = (int(v, 16) for v in line.split())
        if op == "fucomi" and _unwritten(cw, flags):
            eflags = 0
        answers.append(_answer(op, cw, high << 64 | low, flags, eflags))
    return table, answers


def other_checks(cc, emulator):
    """(what, cases, differences) of the integer instructions."""
    count, differ = int_cases.check(cc)
    yield "the integer instructions, registers and defined flags", count, differ
    count, differ = int_cases.check_stack(cc)
    yield "push, pop and leave, registers and the stack", count, differ
    count, differ = int_cases.check_control(cc)
    yield "fnstcw, the word stored and the rest of its slot", count, differ
