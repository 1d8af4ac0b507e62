# SPDX-License-Identifier: MIT
"""x86-64's model check: the SSE instructions gl_sqrt runs, over the edge
values in 96 MXCSR settings (the four rounding modes, FTZ and DAZ, each
alone and both, all masked, one exception unmasked or several at once), run
here by probe.c; their result, flags and trap against the model's; then the
integer instructions (int_cases.py) and the moves (move_cases.py)."""
import itertools
import os
import subprocess

import z3

import cases_common as common
from edges import DOUBLES, FLOATS, INTEGERS, MULS
from x86_64 import fp_model as sse
from x86_64 import int_cases, move_cases

fp = sse  # the model whose rules a check may flip
CONTROL = "MXCSR"
WHAT = "result, flags and trap"
HERE = os.path.dirname(os.path.abspath(__file__))


def cpu_has(feature):
    """Whether this CPU's flags in /proc/cpuinfo name feature."""
    with open("/proc/cpuinfo") as handle:
        return any(line.startswith("flags") and f" {feature}" in line for line in handle)


# Exceptions unmasked together (bits of IE DE ZE OE UE PE): all of them,
# and the pairs and sets whose flags one operation raises together.
TOGETHER = [0x3F, 0x30, 0x28, 0x03, 0x3C]


def settings():
    """Every rounding mode with FTZ and DAZ, all masked; each exception
    unmasked in turn, in each rounding mode, with FTZ and DAZ off and on, and
    to nearest with each alone; several unmasked at once, to nearest and
    toward zero, with FTZ alone and DAZ alone."""
    for rc, ftz, daz in itertools.product(range(4), (0, 1), (0, 1)):
        yield 0x1F80 | rc << 13 | ftz << 15 | daz << 6
    for bit, rc, fd in itertools.product(range(6), range(4), (0, 0x8040)):
        yield (0x1F80 & ~(0x80 << bit)) | rc << 13 | fd
    for bit, fd in itertools.product(range(6), (0x8000, 0x40)):
        yield (0x1F80 & ~(0x80 << bit)) | fd
    for unmasked, rc, fd in itertools.product(TOGETHER, (0, 3), (0x8000, 0x40)):
        yield (0x1F80 & ~(unmasked << 7)) | rc << 13 | fd


VEX = {"vcvtss2sd": "cvtss2sd", "vcvtsd2ss": "cvtsd2ss", "vcvtsi2sd64": "cvtsi2sd64",
       "vmulsd": "mulsd"}


def cases(avx=False):
    """The table; with avx, each VEX form beside its SSE form, modelled alike."""
    for case in _sse_cases():
        yield case
        if avx and case[0] in VEX.values():
            yield ("v" + case[0],) + case[1:]


def _sse_cases():
    envs = list(settings())
    yield from common.table(envs, [
        (common.one(FLOATS), ["cvtss2sd"]), (common.one(DOUBLES), ["cvtsd2ss"]),
        (common.one(INTEGERS), ["cvtsi2sd64", lambda n, _: ("cvtsi2sd32", n & 0xFFFFFFFF, 0)])])
    yield from common.table(envs[:16] + envs[16::5], [
        (common.pairs(MULS), ["mulsd"]), (common.pairs(FLOATS[::2]), ["ucomiss", "comiss"]),
        (common.pairs(DOUBLES[::4]), ["ucomisd"])])


# Each operation's operand widths; its outcome is built once a control
# setting (and set of rules flipped), on operands left free, and each case
# then puts its own in: z3 evaluates, not Python.
WIDTHS = {"cvtss2sd": (32,), "cvtsd2ss": (64,), "cvtsi2sd64": (64,), "cvtsi2sd32": (32,),
          "mulsd": (64, 64), "ucomiss": (32, 32), "comiss": (32, 32), "ucomisd": (64, 64),
          "comisd": (64, 64)}


def _outcome(op, env, a, b):
    if op == "cvtss2sd":
        return sse.cvtss2sd(env, a)
    if op == "cvtsd2ss":
        return sse.cvtsd2ss(env, a)
    if op.startswith("cvtsi2sd"):
        return sse.cvtsi2sd(env, a)
    if op == "mulsd":
        return sse.mulsd(env, a, b)
    return sse.ucomis(env, a, b, not op.startswith("u"))


@common.once_a_setting(sse)
def _term(op, word):
    """(one bit-vector of op's result, or ZF PF CF, then its flags and
    trap; its operands), in MXCSR WORD."""
    operands = [z3.BitVec(f"operand{i}", w) for i, w in enumerate(WIDTHS[op])]
    out = _outcome(op, sse.Env.of_mxcsr(word), *operands, *[None] * (2 - len(operands)))
    bit = lambda v: z3.If(v, z3.BitVecVal(1, 1), z3.BitVecVal(0, 1))  # noqa: E731
    result = [bit(v) for v in out.result] if isinstance(out.result, tuple) else [out.result]
    return (z3.Concat(*result, *[bit(out.flags[f]) for f in sse.FLAGS], bit(out.trap)), operands)


def model(case):
    """The model's (result, flags, trapped) for one case, as integers."""
    op, word, a, b = case
    op = VEX.get(op, op)
    term, operands = _term(op, word)
    value = common.evaluated(term, operands, (a, b))
    trapped, value = value & 1, value >> 1
    flags, value = value & (1 << len(sse.FLAGS)) - 1, value >> len(sse.FLAGS)
    # the flags are packed first to last, the first the highest bit
    flags = sum(1 << i for i in range(len(sse.FLAGS)) if flags >> (len(sse.FLAGS) - 1 - i) & 1)
    return (0, flags, 1) if trapped else (value, flags, 0)


def settings_count():
    return len(list(settings()))


def run(work, cc, emulator):
    """(table, the probe's answers as tuples): the probe says first whether
    the CPU runs AVX, and the table then has the VEX forms too."""
    exe = os.path.join(work, "sse_probe")
    subprocess.run([cc, "-O1", "-o", exe, os.path.join(HERE, "probe.c")], check=True)
    command = emulator + [exe]
    avx = subprocess.run(command, input="", capture_output=True, text=True, check=True).stdout.strip() == "1"
    table = list(cases(avx))
    text = "".join(f"{op} {w:x} {a:x} {b:x}\n" for op, w, a, b in table)
    out = subprocess.run(command, input=text, capture_output=True, text=True, check=True)
    return table, [tuple(int(v, 16) for v in line.split()) for line in out.stdout.splitlines()[1:]]


def other_checks(cc, emulator):
    """(what, cases, differences) of the integer instructions and the moves."""
    bmi2, avx = cpu_has("bmi2"), cpu_has("avx")
    count, differ = int_cases.check(cc, bmi2)
    yield (f"the integer instructions{' (BMI2 too)' if bmi2 else ''}, registers and defined flags",
           count, differ)
    count, differ = move_cases.check(cc, cpu_has("pni"), avx)  # pni: SSE3
    yield (f"the moves, push, pop, leave, SSE logic and stmxcsr{' (VEX too)' if avx else ''}, registers "
           "and the stack", count, differ)
