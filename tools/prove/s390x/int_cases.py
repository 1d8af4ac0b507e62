# SPDX-License-Identifier: MIT
"""Holds the prover's z/Architecture integer instructions, moves and
branches against the target (its emulator here), as this folder's decoder
reads them: each form the model has (32- and 64-bit arithmetic and logic,
immediates on each halfword, tests under mask, compares, shifts, rotates
with insertion, loads on condition, every branch condition the code uses
taken and not, the stack's loads and stores, the FPR moves), over edge
values of r1, r3, r4, f0, f2, the condition code and a 16-byte slot at
160(r15); r1, r3, r4, f0, f2, the slot, the 16 bytes below it, r15's change
and the condition code must agree, but for a word the model leaves free.
The PC-relative forms (larl, clgrl, brasl) are the relocations' and are not
run here."""
import itertools
import tempfile

import z3

import assembled
import int_probe
import symbolic
from s390x import decode, ops
from s390x import state as s390

CONDITIONS = ["ne", "e", "h", "l", "le", "he", "nle", "o"]
FORMS = (
    [f"{m} %r1,%r3" for m in ("lr", "ltr", "ltgr", "ar", "sr", "agr", "sgr", "ngr", "llgfr", "clgr", "lgr",
                              "locgrnle", "locgre")]
    + ["ork %r1,%r3,%r4", "lhi %r1,926", "lhi %r1,-1", "lghi %r1,-2", "chi %r1,53", "chi %r1,-1",
       "aghi %r1,-1", "ahik %r1,%r3,1", "ahik %r1,%r3,-32768", "aghik %r1,%r3,-1", "algfi %r1,268435455",
       "algfi %r1,4294967295", "slfi %r1,8388608", "slfi %r1,1", "clgfi %r1,536870910",
       "clgfi %r1,2139095040", "clfi %r1,2139095040", "nihh %r1,15", "nihh %r1,0", "oihh %r1,16",
       "oilh %r1,32704", "llihh %r1,32752", "llilh %r1,32640", "tmll %r1,7", "tmll %r1,1",
       "tmlh %r1,32640", "tmll %r1,32769", "srlg %r1,%r3,52", "srlg %r1,%r3,0(%r4)", "sllg %r1,%r3,1",
       "sllg %r1,%r3,0(%r4)", "sllk %r1,%r3,16", "sllk %r1,%r3,0(%r4)", "risbgz %r1,%r3,41,63,0",
       "risbgz %r1,%r3,1,63,0", "risbgz %r1,%r3,32,32,32", "risbgz %r1,%r3,63,63,35",
       "risbgz %r1,%r3,3,34,29", "risbg %r1,%r3,32,39,8", "risbg %r1,%r3,60,3,4",
       "nopr %r7", "bcr 0,%r0"]
    + [f"j{c} 1f\nlghi %r4,1\nj 2f\n1: lghi %r4,2\n2:" for c in CONDITIONS]
    + ["jgne 1f\nlghi %r4,1\nj 2f\n1: lghi %r4,2\n2:", "jgle 1f\nlghi %r4,1\nj 2f\n1: lghi %r4,2\n2:"])
MOVES = ["stmg %r3,%r4,160(%r15)", "lmg %r3,%r4,160(%r15)", "st %r3,164(%r15)", "l %r1,160(%r15)",
         "llgt %r1,164(%r15)", "ste %f0,160(%r15)", "le %f2,168(%r15)", "ag %r1,160(%r15)",
         "lay %r15,-160(%r15)", "ldgr %f0,%r3", "lgdr %r1,%f2", "ler %f0,%f2", "lzer %f2",
         "lcdbr %f0,%f2", "efpc %r1"]
VALUES = [0, 1, 0x7F, 0x8000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x35, 0x20, 0x3F, 0x40, 0x7F800000,
          0x8000000000000000, 0xFFFFFFFFFFFFFFFF, 0x123456789ABCDEF0, 0x7FF0000000000000]
DOUBLES = [0x3FF0000000000000, 0xFFF4000000000000, 0x800FFFFFE0000000]  # f0, f2

PROLOGUE = ["stmg %r6,%r15,48(%r15)", "lay %r15,-200(%r15)", "lgr %r12,%r2", "lg %r0,40(%r12)",
            "stg %r0,160(%r15)", "lg %r0,48(%r12)", "stg %r0,168(%r15)", "ld %f0,24(%r12)", "ld %f2,32(%r12)",
            "lg %r1,0(%r12)", "lg %r3,8(%r12)", "lg %r4,16(%r12)", "lg %r0,56(%r12)", "sllg %r0,%r0,28",
            "spm %r0", "lgr %r11,%r15"]
EPILOGUE = ["ipm %r8", "srl %r8,28", "llgfr %r8,%r8", "lgr %r9,%r15", "sgr %r9,%r11", "lgr %r15,%r11",
            "stg %r1,64(%r12)", "stg %r3,72(%r12)", "stg %r4,80(%r12)", "std %f0,88(%r12)",
            "std %f2,96(%r12)",
            "lg %r0,160(%r15)", "stg %r0,104(%r12)", "lg %r0,168(%r15)", "stg %r0,112(%r12)",
            "lg %r0,144(%r15)", "stg %r0,120(%r12)", "lg %r0,152(%r15)", "stg %r0,128(%r12)",
            "stg %r9,136(%r12)", "stg %r8,144(%r12)", "lmg %r6,%r15,248(%r15)", "br %r14"]
# words in: r1 r3 r4 f0 f2 slot-low slot-high CC;
# out: r1 r3 r4 f0 f2 slot-low slot-high, the two below them, r15's change, CC
DRIVER = assembled.driver(8, 11)
BASE = s390.STACK - 256
HEADER = ".machinemode zarch\n.machine z13"
_INSNS = []  # the decoded forms, for the workers (which fork with them)
REGISTERS = (("r", "%r1"), ("r", "%r3"), ("r", "%r4"), ("f", "%f0"), ("f", "%f2"))  # the probe's, in and out


def _model(args):
    index, (r1, r3, r4, f0, f2, slot0, slot1, cc) = args
    path = int_probe.started(s390.Path(0x1000), BASE, REGISTERS, (r1, r3, r4, f0, f2), (slot0, slot1), 160,
                             order="big")
    path.cc = z3.BitVecVal(cc, 2)
    path.fpc = z3.BitVecVal(0, 32)
    path = assembled.stepped(int_probe.executor(ops), path, *_INSNS[index])
    return (int_probe.read_back(path, BASE, REGISTERS, (160, 168, 144, 152), "big")
            + [symbolic.defined(z3.ZeroExt(62, path.cc))])


def check(cc, emulator, jobs=None):
    """(cases, [differences]) of every form over the edge values, run by EMULATOR."""
    forms = FORMS + MOVES
    with tempfile.TemporaryDirectory() as work:
        functions = assembled.framed(HEADER, PROLOGUE, EPILOGUE, forms)
        exe = assembled.probe(work, cc, "s390_int_probe", functions, DRIVER, ["-static"])
        _INSNS[:] = assembled.decoded_by(work, cc, HEADER + "\n", forms, decode.decode)
        table = [(i, (a, b, c, DOUBLES[0], DOUBLES[1], 0x89ABCDEF01234567, 0x0123456789ABCDEF, code))
                 for i in range(len(FORMS))
                 for a, b, c, code in itertools.product(VALUES, VALUES[::2], (0x21, 0xFFFFFFFFFFFFFFFF),
                                                        range(4) if "j" in FORMS[i] or "loc" in FORMS[i]
                                                        else (2,))]
        table += [(len(FORMS) + i, (a, b, 7, d0, d1, d1 ^ b, d0 ^ a, 1)) for i in range(len(MOVES))
                  for a, b, d0, d1 in itertools.product(VALUES[::2], VALUES[::3], DOUBLES, DOUBLES[:2])]
        names = ["r1", "r3", "r4", "f0", "f2", "slot low", "slot high", "below low", "below high",
                 "r15's change", "CC"]
        return assembled.compared(emulator, exe, table, forms, _model, names, jobs)
