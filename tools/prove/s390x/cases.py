# SPDX-License-Identifier: MIT
"""s390x's model check: the BFP instructions gl_sqrt runs, over the edge
values in 23 FPC settings (the five rounding modes, each exception's mask
alone and all of them, flags already set), run by probe.c under the
emulator, which catches a trap; their result, condition code, FPC and
whether they trap against the model's; then the integer instructions
(int_cases.py). qemu departs from the Principles of Operation in three
ways (fp_model.py): where it does, its outcome must be qemu's rule's, and
the check counts the cases it cannot show."""
import os

import z3

import assembled
import cases_common as common
from edges import DOUBLES, FLOATS, INTEGERS, MULS
from s390x import decode, fp_model
from s390x import int_cases

fp = fp_model  # the model whose rules a check may flip
CONTROL = "FPC"
WHAT = "result, condition code, FPC and traps"
HERE = os.path.dirname(os.path.abspath(__file__))
SETS_CC = {"cebr", "lcdbr"}
SETTINGS = ([mode for mode in (0, 1, 2, 3, 7)] + [mode | 0xF8000000 for mode in (0, 1, 7)]
            + [mask << 24 | mode for mask in (0x80, 0x20, 0x10, 0x08, 0x18, 0x28) for mode in (0, 3)]
            + [0x00F80000, 0x00280001, 0x0000AB00 | 2])  # flags set, a DXC left by an earlier trap
LOW = 0x12345678  # an FPR's right half, which a short result keeps
# tiny doubles exact when scaled, not when denormalized: 2^-140 (1 + 2^-23), negated
SCALED_EXACT = [0x3730000020000000, 0xB730000020000000]


def cases():
    return common.table(SETTINGS, [
        (common.one(DOUBLES + SCALED_EXACT),
         ["ledbr", "lcdbr"] + [f"ledbra{m3}" for m3 in decode.LEDBRA_METHODS]),
        ([(x << 32 | LOW, 0) for x in FLOATS],
         ["ldebr", lambda a, _: ("ldeb", a & ~LOW, DOUBLES[5]), lambda a, _: ("ler", DOUBLES[9], a), "lzer"]),
        (common.one(INTEGERS), ["cdfbr"]), (common.pairs(MULS), ["mdb"]),
        ([(a << 32 | LOW, b << 32) for a, b in common.pairs(FLOATS[::2])], ["cebr"])])


@common.once_a_setting(fp)
def _term(op, fpc, qemu):
    """(RESULT CC FPC TRAPPED as one bit-vector, its two 64-bit operands):
    built once a control setting (and set of rules flipped)."""
    env = fp.Env.of_fpc(fpc, qemu)
    a, b = z3.BitVec("operand0", 64), z3.BitVec("operand1", 64)
    high = lambda v: z3.Extract(63, 32, v)  # noqa: E731
    low = z3.Extract(31, 0, a)
    raised, cc = z3.BitVecVal(0, 8), z3.BitVecVal(0, 2)
    if op.startswith("ledbr"):  # ledbraM: M3 the method
        short, raised = fp.ledbr(env, a, int(op[6:] or 0))
        result = z3.Concat(short, low)
    elif op in ("ldebr", "ldeb"):
        result, raised = fp.ldebr(env, high(a))
    elif op == "cebr":
        cc, raised = fp.cebr(env, high(a), high(b))
        result = a
    elif op == "cdfbr":
        result, raised = fp.cdfbr(env, a)
    elif op == "mdb":
        result, raised = fp.mdb(env, a, b)
    elif op == "lcdbr":
        result = a ^ (1 << 63)
        cc = fp.sign_class(result)
    elif op == "ler":
        result = z3.Concat(high(b), z3.Extract(31, 0, a))
    else:  # lzer
        result = z3.Concat(z3.BitVecVal(0, 32), low)
    after, traps = fp.update(env, z3.BitVecVal(fpc, 32), raised)
    if op not in SETS_CC:
        cc = z3.BitVecVal(0, 2)
    zero = lambda v: z3.If(traps, z3.BitVecVal(0, v.size()), v)  # noqa: E731
    bit = z3.If(traps, z3.BitVecVal(1, 1), z3.BitVecVal(0, 1))
    return z3.Concat(zero(result), zero(cc), after, bit), [a, b]


def outcome(case, qemu):
    """(result, condition code, FPC, trapped) by the manual's rule, or by
    qemu's; a trap's result and code 0, and the code 0 where the instruction
    sets none."""
    op, fpc, a, b = case
    term, operands = _term(op, fpc, qemu)
    value = common.evaluated(term, operands, (a, b))
    return value >> 35, value >> 33 & 3, value >> 1 & 0xFFFFFFFF, value & 1


def model(case):
    """The manual's outcome; where qemu's rule gives another, both
    (common.Choices, the manual's first): qemu must give its own there."""
    manual = outcome(case, False)
    if not (case[1] & fp.MASKS and case[0].startswith(("ledbr", "mdb"))):
        return manual  # the rules differ only in what a mask set does with a rounded result
    qemu = outcome(case, True)
    values = manual[:2] == qemu[:2] or manual[3] != qemu[3]  # a trap's are 0
    return common.Choices(manual, qemu) if values and departs(manual, qemu) else manual


def departs(manual, qemu):
    """How qemu's outcome departs from the manual's, or None."""
    return fp.departure(manual[2:], qemu[2:])


def unshown(table, answers, wants):
    """The cases where qemu follows its own rule, not the manual's, by how."""
    counts = {}
    for got, want in zip(answers, wants):
        if isinstance(want, common.Choices) and got != want.outcomes[0]:
            what = departs(*want.outcomes)
            counts[what] = counts.get(what, 0) + 1
    for what, count in sorted(counts.items()):
        yield f"not shown by qemu, which runs its own rule there: {what} ({count} cases)"


def settings_count():
    return len(SETTINGS)


def run(work, cc, emulator):
    """(table, the probe's answers, the code 0 where the instruction sets none)."""
    table, answers = assembled.run_table(work, cc, emulator, os.path.join(HERE, "probe.c"), list(cases()))
    return table, [(r, code if case[0] in SETS_CC else 0, fpc, trapped)
                   for case, (r, code, fpc, trapped) in zip(table, answers)]


other_checks = common.integer_checks(int_cases, "the integer instructions and moves, registers, the "
                                     "condition code and the stack")
