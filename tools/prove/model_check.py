# SPDX-License-Identifier: MIT
"""Holds the instruction model against the CPU: each modelled instruction
over a table of edge cases in every control setting, its result (on x86
its flags and traps too) compared with the model's. x86-64: the MXCSR
settings of the four rounding modes, FTZ and DAZ, each alone and both, all
masked, one exception unmasked or several at once, run here; and the
integer instructions (int_model_check.py). AArch64: every FPCR setting of the four
rounding modes, FZ and DN, run by --emulator (qemu-user). With --flip
RULE a rule of the model is made wrong, and the check must then fail."""
import argparse
import itertools
import os
import subprocess
import sys
import tempfile

import z3

import a64_int_model_check
import a64_model
import int_model_check
import sse_model as sse
import sse_move_check
import workers

FLOATS = [0x0, 0x80000000, 0x1, 0x80000001, 0x7FFFFF, 0x800000, 0x3F800000, 0x3FB504F3,
          0x7F7FFFFF, 0x7F800000, 0xFF800000, 0x7FC00000, 0x7F800001, 0xFFA00001, 0x7FBFFFFF]
DOUBLES = [0x0, 0x8000000000000000, 0x1, 0x800FFFFFFFFFFFFF, 0x3FF0000000000000,
           0x3FF0000010000000, 0x3FF0000030000000, 0x3FF0000010000001, 0xBFF0000010000000,
           0x3FF6A09E667F3BCD, 0x47EFFFFFE0000000, 0x47EFFFFFEFFFFFFF, 0x47EFFFFFF0000000,
           0xC7EFFFFFF0000000, 0x47F0000000000000, 0x7FEFFFFFFFFFFFFF, 0x3810000000000000,
           0x380FFFFFFFFFFFFF, 0x380FFFFFF0000000, 0x380FFFFFE0000000, 0xB80FFFFFFFFFFFFF,
           0x37D0000000000000, 0x37D0000010000000, 0x36A0000000000000, 0x3690000000000000,
           0x3690000000000001, 0xB690000000000001, 0x3370000000000000, 0x7FF0000000000000,
           0xFFF0000000000000, 0x7FF8000000000000, 0x7FF0000000000001, 0x7FF4000000000000,
           0xFFF0000020000000, 0x0010000000000000, 0x3CA0000000000000]
INTEGERS = [0, 1, 0x7FFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x20000001, 0x1FFFFFFFFFFFFF,
            0x20000000000001, 0x7FFFFFFFFFFFFFFF, 0x8000000000000001, 0xFFFFFFFFFFFFFFFF]
MULS = [0x0, 0x8000000000000000, 0x1, 0x000FFFFFFFFFFFFF, 0x0010000000000000,
        0x3FF0000000000000, 0x3FF8000000000001, 0x3CB0000000000000, 0x36A0000000000000,
        0x7FEFFFFFFFFFFFFF, 0x7FF0000000000000, 0x7FF8000000000001, 0xFFF0000000000001,
        0x4150000000000000]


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
    for word in envs:
        for x in FLOATS:
            yield "cvtss2sd", word, x, 0
        for d in DOUBLES:
            yield "cvtsd2ss", word, d, 0
        for n in INTEGERS:
            yield "cvtsi2sd64", word, n, 0
            yield "cvtsi2sd32", word, n & 0xFFFFFFFF, 0
    for word in envs[:16] + envs[16::5]:
        for a, b in itertools.product(MULS, repeat=2):
            yield "mulsd", word, a, b
        for a, b in itertools.product(FLOATS[::2], repeat=2):
            yield "ucomiss", word, a, b
            yield "comiss", word, a, b
        for a, b in itertools.product(DOUBLES[::4], repeat=2):
            yield "ucomisd", word, a, b


def model(op, word, a, b):
    """The model's (result, flags, trapped) for one case, as integers."""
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


def a64_cases():
    for rmode, fz, dn in itertools.product(range(4), (0, 1), (0, 1)):
        word = rmode << 22 | fz << 24 | dn << 25
        for x in FLOATS:
            yield "fcvt_widen", word, x, 0
        for d in DOUBLES:
            yield "fcvt_narrow", word, d, 0
        for n in INTEGERS:
            yield "scvtf", word, n & 0xFFFFFFFF, 0
        for a, b in itertools.product(MULS, repeat=2):
            yield "fmul", word, a, b
        for a, b in itertools.product(FLOATS[::2], repeat=2):
            yield "fcmp", word, a, b


def a64_model_of(op, word, a, b):
    env = a64_model.Env.of_fpcr(word)
    bv = z3.BitVecVal
    if op == "fcvt_widen":
        term = a64_model.fcvt_widen(env, bv(a, 32))
    elif op == "fcvt_narrow":
        term = a64_model.fcvt_narrow(env, bv(a, 64))
    elif op == "scvtf":
        term = a64_model.scvtf(env, bv(a, 32))
    elif op == "fmul":
        term = a64_model.fmul(env, bv(a, 64), bv(b, 64))
    else:
        term = a64_model.fcmp(env, bv(a, 32), bv(b, 32))
    result, flags = term
    return z3.simplify(result).as_long(), z3.simplify(flags).as_long()


def build_probe(work, cc, name, flags=()):
    exe = os.path.join(work, name)
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), name + ".c")
    subprocess.run([cc, "-O1", *flags, "-o", exe, source], check=True)
    return exe


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--arch", choices=("x86_64", "aarch64"), default="x86_64")
    parser.add_argument("--flip", choices=sorted(sse.RULES | a64_model.RULES), action="append",
                        default=[])
    parser.add_argument("--cc", default=os.environ.get("CC", "cc"))
    parser.add_argument("--emulator", default="", help="runs the target's probe (aarch64)")
    parser.add_argument("--max-failures", type=int, default=5)
    parser.add_argument("--each-flip", action="store_true",
                        help="then flip each rule of the model in turn: each must be caught")
    args = parser.parse_args()
    sse.flipped.update(args.flip)
    a64_model.flipped.update(args.flip)
    x86 = args.arch == "x86_64"
    with tempfile.TemporaryDirectory() as work:
        if x86:
            command = [build_probe(work, args.cc, "sse_probe")]
            avx = subprocess.run(command, input="", capture_output=True, text=True,
                                 check=True).stdout.strip() == "1"
            table = list(cases(avx))
        else:
            command = args.emulator.split() + [build_probe(work, args.cc, "a64_probe", ["-static"])]
            table = list(a64_cases())
        text = "".join(f"{op} {w:x} {a:x} {b:x}\n" for op, w, a, b in table)
        out = subprocess.run(command, input=text, capture_output=True, text=True, check=True)
    lines = out.stdout.splitlines()[1:] if x86 else out.stdout.splitlines()
    if len(lines) != len(table):
        print(f"model     the probe answered {len(lines)} of {len(table)} cases: FAILED")
        return 1
    wrong = 0
    for (op, word, a, b), line, want in zip(table, lines, _models(table, x86)):
        got = tuple(int(v, 16) for v in line.split())
        if got != want:
            wrong += 1
            if wrong <= args.max_failures:
                print(f"  {op} control={word:#x} a={a:#x} b={b:#x}: hardware "
                      f"{' '.join(hex(v) for v in got)}, model {' '.join(hex(v) for v in want)}")
    settings_count = len(list(settings())) if x86 else 16
    flips = f", rules flipped: {', '.join(args.flip)}" if args.flip else ""
    verdict = f"{wrong} differ, FAILED" if wrong else "ok"
    where = "this CPU" if x86 else "the target, run by " + (args.emulator or "itself")
    what = "result, flags and trap" if x86 else "result and FPSR's flags"
    print(f"model     {len(table)} cases of {len({c[0] for c in table})} instructions in "
          f"{settings_count} {'MXCSR' if x86 else 'FPCR'} settings, {what} against {where}{flips}: {verdict}")
    if x86:
        bmi2 = int_model_check.cpu_has("bmi2")
        count, differ = int_model_check.check(args.cc, bmi2)
        for line in differ[:args.max_failures]:
            print("  " + line)
        verdict = f"{len(differ)} differ, FAILED" if differ else "ok"
        print(f"model     {count} cases of the integer instructions{' (BMI2 too)' if bmi2 else ''}, "
              f"registers and defined flags against this CPU: {verdict}")
        wrong += len(differ)
        avx = int_model_check.cpu_has("avx")
        count, differ = sse_move_check.check(args.cc, avx)
        for line in differ[:args.max_failures]:
            print("  " + line)
        verdict = f"{len(differ)} differ, FAILED" if differ else "ok"
        print(f"model     {count} cases of the moves, SSE logic and stmxcsr{' (VEX too)' if avx else ''}, "
              f"registers and the stack slot against this CPU: {verdict}")
        wrong += len(differ)
    else:
        count, differ = a64_int_model_check.check(args.cc, args.emulator.split())
        for line in differ[:args.max_failures]:
            print("  " + line)
        verdict = f"{len(differ)} differ, FAILED" if differ else "ok"
        print(f"model     {count} cases of the integer instructions, registers and NZCV against "
              f"{where}: {verdict}")
        wrong += len(differ)
    if args.each_flip:
        wrong += each_flip(table, lines, x86)
    print("FAILED" if wrong else "PASSED")
    return 1 if wrong else 0


def _model_case(case):
    op, word, a, b, x86 = case
    return model(op, word, a, b) if x86 else a64_model_of(op, word, a, b)


def _models(table, x86):
    """The model's outcome of each case, by one process a CPU."""
    work = [case + (x86,) for case in table]
    return workers.map_all(_model_case, work, chunksize=256)


def each_flip(table, lines, x86):
    """Each rule made wrong in turn must differ from the hardware somewhere."""
    module = sse if x86 else a64_model
    missed = 0
    for rule in sorted(module.RULES):
        module.flipped.clear()
        module.flipped.add(rule)
        caught = None
        for (op, word, a, b), line in zip(table, lines):
            got = tuple(int(v, 16) for v in line.split())
            if got != (model(op, word, a, b) if x86 else a64_model_of(op, word, a, b)):
                caught = f"{op} control={word:#x} a={a:#x} b={b:#x}"
                break
        missed += caught is None
        print(f"model     rule {rule} made wrong: " +
              (f"caught ({caught})" if caught else "not caught, FAILED"))
    module.flipped.clear()
    return missed


if __name__ == "__main__":
    sys.exit(main())
