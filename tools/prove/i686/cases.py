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

import cases_common as common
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


WIDTHS = {"fld32": (32,), "fld64": (64,), "fst32": (80,), "fst64": (80,), "fucomi": (80, 80),
          "fimul": (80, 32)}


@common.once_a_setting(x87)
def _term(op, cw):
    """(op's result, then EFLAGS' ZF PF CF, then its flags, one bit-vector;
    its operands): built once a control word (and set of rules flipped)."""
    env = x87.Env.of_cw(cw)
    operands = [z3.BitVec(f"operand{i}", w) for i, w in enumerate(WIDTHS[op])]
    a, b = operands + [None] * (2 - len(operands))
    bit = lambda v: z3.If(v, z3.BitVecVal(1, 1), z3.BitVecVal(0, 1))  # noqa: E731
    compared = [z3.BoolVal(False)] * 3
    if op in ("fld32", "fld64"):
        result, flags = x87.fld(env, a)
    elif op in ("fst32", "fst64"):
        result, flags = x87.fst(env, a, 8 if op == "fst32" else 11)
    elif op == "fucomi":
        compared, flags = x87.fucomi(env, a, b)
        result = z3.BitVecVal(0, 80)
    else:
        result, flags = x87.fimul(env, a, b)
    term = z3.Concat(z3.ZeroExt(80 - result.size(), result), *[bit(v) for v in compared],
                     *[bit(flags[f]) for f in x87.FLAGS])
    return term, operands


def model(case):
    op, cw, a, b = case
    term, operands = _term(op, cw)
    value = common.evaluated(term, operands, (a, b))
    count = len(x87.FLAGS)
    raised = sum(1 << i for i in range(count) if value >> (count - 1 - i) & 1)
    zf, pf, cf = (value >> count + 2 - i & 1 for i in range(3))
    eflags = zf << 6 | pf << 2 | cf if op == "fucomi" else 0
    if op == "fucomi" and _unwritten(cw, raised):
        eflags = 0  # the probe's EFLAGS then are what they were
    return _answer(op, cw, value >> count + 3, raised, eflags)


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
