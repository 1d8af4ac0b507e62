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


def model(case):
    """The model's (result, flags, trapped) for one case, as integers."""
    op, word, a, b = case
    env = sse.Env.of_mxcsr(word)
    bv = z3.BitVecVal
    op = VEX.get(op, op)
    if op == "cvtss2sd":
        out = sse.cvtss2sd(env, bv(a, 32))
    elif op == "cvtsd2ss":
        out = sse.cvtsd2ss(env, bv(a, 64))
    elif op.startswith("cvtsi2sd"):
        out = sse.cvtsi2sd(env, bv(a, int(op[-2:])))
    elif op == "mulsd":
        out = sse.mulsd(env, bv(a, 64), bv(b, 64))
    else:
        width = 64 if op.endswith("sd") else 32
        out = sse.ucomis(env, bv(a, width), bv(b, width), not op.startswith("u"))
    flags = sum(1 << i for i, f in enumerate(sse.FLAGS) if z3.is_true(z3.simplify(out.flags[f])))
    trapped = z3.is_true(z3.simplify(out.trap))
    if trapped:
        return 0, flags, 1
    if isinstance(out.result, tuple):
        zf, pf, cf = (z3.is_true(z3.simplify(v)) for v in out.result)
        return zf << 2 | pf << 1 | cf, flags, 0
    return z3.simplify(out.result).as_long(), flags, 0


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
