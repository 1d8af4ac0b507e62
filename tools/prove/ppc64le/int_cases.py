# SPDX-License-Identifier: MIT
"""Holds the prover's Power integer instructions, moves and branches
against the target (its emulator here), as this folder's decoder reads
them: each form the model has (arithmetic, logic, rotates and shifts,
immediates, record forms and compares into CR, every branch condition the
code uses taken and not, a conditional return, the link register, the
stack's loads and stores, the FPR and VSX moves), over edge values of r3,
r4, r5, f1, f2, CR and a 16-byte slot at 32(r1); r3-r5, f1, f2, the slot,
the 16 bytes below it, r1's change and CR must agree, but for a word the
model leaves free."""
import itertools
import tempfile

import z3

import assembled
import int_probe
import symbolic
from ppc64le import decode, ops
from ppc64le import state as ppc

CONDITIONS = [(12, 2), (4, 2), (12, 1), (4, 1), (12, 0), (4, 0), (12, 30), (4, 29), (20, 0)]
FORMS = (
    [f"{m} 3,4,5" for m in ("add", "subf", "and", "or", "xor", "andc", "nor", "orc", "sld", "srd", "slw",
                            "srw", "srad", "sraw", "mulld", "add.", "and.", "or.")]
    + ["addi 3,4,-1", "addi 3,0,-32768", "addis 3,4,-128", "addis 3,0,32640", "ori 3,4,65535",
       "oris 3,4,65535", "xori 3,4,1", "xoris 3,4,32768", "andi. 3,4,7", "andi. 3,4,1", "andis. 3,4,32640",
       "subfic 3,4,926", "subfic 3,4,-1", "mulli 3,4,-7", "neg 3,4", "extsw 3,4", "extsh 3,4", "extsb 3,4",
       "sradi 3,4,63", "sradi 3,4,5", "rldicl 3,4,0,1", "rldicl 3,4,35,63", "rldicl 3,4,32,32",
       "rldicl 3,4,35,29", "rldicl. 3,4,12,52", "rldicr 3,4,32,31", "rldicr 3,4,1,62", "rldicr 3,4,16,47",
       "rldic 3,4,29,3", "rldimi 3,4,52,11", "rldimi 3,4,0,32", "rlwinm 3,4,0,3,30", "rlwinm 3,4,0,0,0",
       "rlwinm 3,4,0,1,31", "rlwinm 3,4,5,28,3", "rlwinm. 3,4,0,9,31"]
    + ["cmpi 0,0,4,0", "cmpi 0,0,4,53", "cmpi 7,1,4,-5", "cmpi 0,1,4,0", "cmpli 0,1,4,65535",
       "cmpli 0,0,4,1", "cmp 0,1,4,5", "cmp 0,0,4,5", "cmpl 0,1,4,5", "cmpl 0,0,4,5", "cmpl 3,1,4,5"]
    + [f"bc {bo},{bi},1f\naddi 5,0,1\nb 2f\n1: addi 5,0,2\n2:" for bo, bi in CONDITIONS]
    + ["bl 1f\nb 2f\n1: bclr 12,2,0\naddi 5,0,9\nbclr 20,0,0\n2:",
       "bl 1f\nb 2f\n1: bclr 4,0,0\naddi 5,0,9\nbclr 20,0,0\n2:"])
MOVES = ["std 4,32(1)", "std 4,40(1)", "ld 3,32(1)", "ld 3,40(1)", "stw 4,36(1)", "lwz 3,32(1)",
         "lwa 3,36(1)", "lbz 3,33(1)", "lhz 3,38(1)", "lha 3,38(1)", "stb 4,47(1)", "sth 4,34(1)",
         "lfd 1,32(1)", "stfd 2,40(1)", "lfs 1,36(1)", "stdu 1,-32(1)", "addi 1,1,-48", "std 4,-8(1)",
         "mtlr 4\nmflr 3", "mtspr 8,5\nmfspr 3,8", "mfvsrd 3,1", "mtvsrd 1,4", "mfvsrwz 3,2", "mtvsrwa 1,4",
         "mtvsrwz 2,4", "fmr 1,2", "fneg 1,2", "fabs 2,1", "fnabs 1,1", "xxlxor 1,1,1", "xxlxor 2,1,2",
         "xxlor 1,2,2", "or 3,4,4"]
VALUES = [0, 1, 0x7F, 0x8000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x35, 0x20, 0x3F, 0x40, 0x7F800000,
          0x8000000000000000, 0xFFFFFFFFFFFFFFFF, 0x123456789ABCDEF0, 0x7FF0000000000000]
DOUBLES = [0x3FF0000000000000, 0xFFF4000000000000, 0x800FFFFFE0000000]  # f1, f2
CRS = [0x00000000, 0x2FFFFFF2, 0x84000001, 0xF0F0F0F0]

PROLOGUE = ["mflr 0", "std 0,16(1)", "stdu 1,-128(1)", "mr 11,3", "ld 12,40(11)", "std 12,32(1)",
            "ld 12,48(11)", "std 12,40(1)", "ld 12,56(11)", "mtcrf 255,12", "lfd 1,24(11)", "lfd 2,32(11)",
            "ld 3,0(11)", "ld 4,8(11)", "ld 5,16(11)", "mr 10,1"]
EPILOGUE = ["subf 9,10,1", "mr 1,10", "std 3,64(11)", "std 4,72(11)", "std 5,80(11)", "stfd 1,88(11)",
            "stfd 2,96(11)", "ld 12,32(1)", "std 12,104(11)", "ld 12,40(1)", "std 12,112(11)",
            "ld 12,16(1)", "std 12,120(11)", "ld 12,24(1)", "std 12,128(11)", "std 9,136(11)", "mfcr 12",
            "std 12,144(11)", "addi 1,1,128", "ld 0,16(1)", "mtlr 0", "blr"]
# words in: r3 r4 r5 f1 f2 slot-low slot-high CR;
# out: r3 r4 r5 f1 f2 slot-low slot-high, the two below them, r1's change, CR
DRIVER = assembled.driver(8, 11, '', ' s[18] &= 0xFFFFFFFFU;')
BASE = ppc.STACK - 256
_INSNS = []  # the decoded forms, for the workers (which fork with them)
REGISTERS = (("r", "r3"), ("r", "r4"), ("r", "r5"), ("f", "f1"), ("f", "f2"))  # the probe's, in and out


def _model(args):
    index, (r3, r4, r5, f1, f2, slot0, slot1, cr) = args
    path = int_probe.started(ppc.Path(0x1000), BASE, REGISTERS, (r3, r4, r5, f1, f2), (slot0, slot1), 32)
    path.lr = z3.BitVecVal(0xDEAD0000, 64)
    path.cr = [z3.BitVecVal(cr >> (28 - 4 * i) & 0xF, 4) for i in range(8)]
    path.so = z3.BitVecVal(0, 1)  # XER's SO: clear in the probe
    path = assembled.stepped(int_probe.executor(ops), path, *_INSNS[index])
    return (int_probe.read_back(path, BASE, REGISTERS, (32, 40, 16, 24))
            + [symbolic.defined(z3.Concat(*path.cr))])


def check(cc, emulator, jobs=None):
    """(cases, [differences]) of every form over the edge values, run by EMULATOR."""
    forms = FORMS + MOVES
    with tempfile.TemporaryDirectory() as work:
        functions = assembled.framed(".machine power9", PROLOGUE, EPILOGUE, forms)
        exe = assembled.probe(work, cc, "ppc_int_probe", functions, DRIVER, ["-static"])
        insns = assembled.decoded_by(work, cc, ".machine power9\n", forms, decode.decode, ())
        table = [(i, (a, b, c, DOUBLES[0], DOUBLES[1], 0x89ABCDEF01234567, 0x0123456789ABCDEF, cr))
                 for i in range(len(FORMS))
                 for a, b, c, cr in itertools.product(VALUES, VALUES[::2], (0x21, 0xFFFFFFFFFFFFFFFF),
                                                      CRS[1:2] if i < len(FORMS) - 11 else CRS)]
        table += [(len(FORMS) + i, (a, b, 7, d0, d1, d1 ^ b, d0 ^ a, CRS[1])) for i in range(len(MOVES))
                  for a, b, d0, d1 in itertools.product(VALUES[::2], VALUES[::3], DOUBLES, DOUBLES[:2])]
        _INSNS[:] = insns
        names = ["r3", "r4", "r5", "f1", "f2", "slot low", "slot high", "below low", "below high",
                 "r1's change", "CR"]
        return assembled.compared(emulator, exe, table, forms, _model, names, jobs)
