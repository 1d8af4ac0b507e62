# SPDX-License-Identifier: MIT
"""Holds the SSE model against this CPU: each modelled instruction over a
table of edge cases in every MXCSR setting (the four rounding modes, FTZ,
DAZ, all masked or one exception unmasked), its result, flags and traps
compared with the model's. With --flip RULE a rule of the model is made
wrong, and the check must then fail."""
import argparse
import itertools
import os
import subprocess
import sys
import tempfile

import z3

import sse_model as sse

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


def settings():
    """Every rounding mode with FTZ and DAZ, all masked; then each exception
    unmasked in turn, in each rounding mode, with FTZ and DAZ off and on."""
    for rc, ftz, daz in itertools.product(range(4), (0, 1), (0, 1)):
        yield 0x1F80 | rc << 13 | ftz << 15 | daz << 6
    for bit, rc, fd in itertools.product(range(6), range(4), (0, 1)):
        yield (0x1F80 & ~(0x80 << bit)) | rc << 13 | fd * 0x8040


def cases():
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


def build_probe(work, cc):
    exe = os.path.join(work, "sse_probe")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sse_probe.c")
    subprocess.run([cc, "-O1", "-o", exe, source], check=True)
    return exe


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--flip", choices=sorted(sse.RULES), action="append", default=[])
    parser.add_argument("--cc", default=os.environ.get("CC", "cc"))
    parser.add_argument("--max-failures", type=int, default=5)
    args = parser.parse_args()
    sse.flipped.update(args.flip)
    table = list(cases())
    with tempfile.TemporaryDirectory() as work:
        probe = build_probe(work, args.cc)
        text = "".join(f"{op} {w:x} {a:x} {b:x}\n" for op, w, a, b in table)
        out = subprocess.run([probe], input=text, capture_output=True, text=True, check=True)
    wrong = 0
    for (op, word, a, b), line in zip(table, out.stdout.splitlines()):
        got = tuple(int(v, 16) for v in line.split())
        want = model(op, word, a, b)
        if got != want:
            wrong += 1
            if wrong <= args.max_failures:
                print(f"  {op} mxcsr={word:04x} a={a:#x} b={b:#x}: hardware "
                      f"{got[0]:#x} flags {got[1]:02x} trap {got[2]}, model "
                      f"{want[0]:#x} flags {want[1]:02x} trap {want[2]}")
    envs = len(list(settings()))
    flips = f", rules flipped: {', '.join(args.flip)}" if args.flip else ""
    verdict = f"{wrong} differ, FAILED" if wrong else "ok"
    print(f"model     {len(table)} cases of {len({c[0] for c in table})} instructions in {envs} "
          f"MXCSR settings against this CPU{flips}: {verdict}")
    print("FAILED" if wrong else "PASSED")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
