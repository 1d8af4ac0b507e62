# SPDX-License-Identifier: MIT
"""Holds the prover's RV64 integer instructions, moves and branches against
the target (its emulator here), as this folder's decoder reads them: each
form the model has (arithmetic and logic, register and immediate, 64 and 32
bits, the shifts, lui, the compressed forms, every branch condition taken
and not, the stack's loads and stores, the F and D moves and sign
injections), over edge values of a0, a1, a2, fa0, fa1 and a 16-byte slot
at sp; a0-a2, fa0, fa1, the slot, the 16 bytes below it and sp's change
must agree, but for a word the model leaves free."""
import itertools
import tempfile

import assembled
import int_probe
from riscv64 import decode, ops
from riscv64 import state as rv

BRANCHES = ["beq", "bne", "blt", "bge", "bltu", "bgeu"]
FORMS = (
    [f"{m} a0,a1,a2" for m in ("add", "sub", "and", "or", "xor", "sll", "srl", "sra", "slt", "sltu",
                               "addw", "subw", "sllw", "srlw", "sraw")]
    + ["addi a0,a1,-2048", "addi a0,a1,2047", "andi a0,a1,1", "andi a0,a1,-2", "ori a0,a1,0x7ff",
       "xori a0,a1,-1", "slti a0,a1,5", "sltiu a0,a1,-1", "slli a0,a1,63", "slli a0,a1,12", "srli a0,a1,52",
       "srli a0,a1,1", "srai a0,a1,33", "addiw a0,a1,-1", "addiw a0,a1,0", "slliw a0,a1,31",
       "srliw a0,a1,1", "sraiw a0,a1,7", "lui a0,0x80000", "lui a0,0x7f800", "lui a0,0xfffff",
       "lui a0,0x1"]
    + ["c.add a0,a1", "c.addi a0,-1", "c.addiw a0,0", "c.addiw a0,1", "c.addw a0,a1", "c.subw a0,a1",
       "c.sub a0,a1", "c.and a0,a1", "c.or a0,a1", "c.xor a0,a1", "c.andi a0,1", "c.andi a0,-7",
       "c.srli a0,12", "c.srli a0,63", "c.srai a0,63", "c.slli a0,52", "c.slli a0,1", "c.li a0,-7",
       "c.li a0,31", "c.mv a0,a1", "c.lui a0,0x1f", "c.lui a0,0xfffe0"]
    + [f"{b} a0,a1,1f\naddi a2,zero,1\njal zero,2f\n1: addi a2,zero,2\n2:" for b in BRANCHES]
    + [f"{b} a0,1f\naddi a2,zero,1\nc.j 2f\n1: addi a2,zero,2\n2:" for b in ("c.beqz", "c.bnez")])
MOVES = ["sd a1,0(sp)", "sd a1,8(sp)", "ld a0,8(sp)", "ld a0,0(sp)", "sw a1,4(sp)", "lw a0,0(sp)",
         "lwu a0,4(sp)", "lbu a0,1(sp)", "lb a0,7(sp)", "sb a1,7(sp)", "c.sdsp a1,8(sp)", "c.ldsp a0,0(sp)",
         "fsd fa0,0(sp)", "fld fa1,8(sp)", "c.fsdsp fa1,0(sp)", "c.fldsp fa0,8(sp)", "addi sp,sp,-16",
         "c.addi sp,16", "c.addi16sp sp,-32", "sd a1,-8(sp)", "fmv.x.d a0,fa0", "fmv.d.x fa0,a1",
         "fmv.x.w a0,fa0", "fmv.w.x fa0,a1", "fsgnj.s fa0,fa1,fa1", "fsgnj.s fa0,fa0,fa1",
         "fsgnjn.d fa0,fa1,fa1", "fsgnjn.d fa0,fa0,fa1"]
VALUES = [0, 1, 0x7F, 0x80, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x1F, 0x20, 0x3F, 0x40,
          0x8000000000000000, 0xFFFFFFFFFFFFFFFF, 0x123456789ABCDEF0, 0x7FF0000000000000]
DOUBLES = [0xFFFFFFFF3F800000, 0x3FF0000080000000, 0x00000000BF800000]  # fa0, fa1 (boxed and not)


def _functions(forms):
    """One function a form, a0 pointing at 64-bit words: s[0..6] a0, a1,
    a2, fa0, fa1 and the slot in; s[7..16] out, with the 16 bytes below the
    slot and sp's change. The slot lies at sp, 16 bytes into 64 the probe
    keeps, t5 keeping sp and t6 the words."""
    def body(form):
        return (["mv t6, a0", "addi sp, sp, -64", "addi sp, sp, 16", "ld t0, 40(t6)", "sd t0, 0(sp)",
                 "ld t0, 48(t6)", "sd t0, 8(sp)", "fld fa0, 24(t6)", "fld fa1, 32(t6)", "ld a0, 0(t6)",
                 "ld a1, 8(t6)", "ld a2, 16(t6)", "mv t5, sp"] + form.split("\n") +
                ["mv t4, sp", "sub t4, t4, t5", "mv sp, t5", "sd a0, 56(t6)", "sd a1, 64(t6)",
                 "sd a2, 72(t6)", "fsd fa0, 80(t6)", "fsd fa1, 88(t6)", "ld t0, 0(sp)", "sd t0, 96(t6)",
                 "ld t0, 8(sp)", "sd t0, 104(t6)", "ld t0, -16(sp)", "sd t0, 112(t6)", "ld t0, -8(sp)",
                 "sd t0, 120(t6)", "sd t4, 128(t6)", "addi sp, sp, 48", "ret"])
    return [".option arch, +c"] + [body(form) for form in forms]


DRIVER = assembled.driver(7, 10)
REGISTERS = (("x", "a0"), ("x", "a1"), ("x", "a2"), ("f", "fa0"), ("f", "fa1"))  # the probe's, in and out

_INSNS = []  # the decoded forms, for the workers (which fork with them)


def _model(args):
    index, (a0, a1, a2, fa0, fa1, slot0, slot1) = args
    base = rv.STACK - 256
    path = int_probe.started(rv.Path(0x1000), base, REGISTERS, (a0, a1, a2, fa0, fa1), (slot0, slot1), 0)
    path = assembled.stepped(int_probe.executor(ops), path, *_INSNS[index])
    return int_probe.read_back(path, base, REGISTERS, (0, 8, -16, -8))


def check(cc, emulator, jobs=None):
    """(cases, [differences]) of every form over the edge values, run by EMULATOR."""
    forms = FORMS + MOVES
    with tempfile.TemporaryDirectory() as work:
        exe = assembled.probe(work, cc, "rv_int_probe", _functions(forms), DRIVER, ["-static"])
        insns = assembled.decoded_by(work, cc, ".option arch, +c\n", forms, decode.decode, ["-mno-relax"])
        table = [(i, (a, b, c, DOUBLES[0], DOUBLES[1], 0x89ABCDEF01234567, 0x0123456789ABCDEF))
                 for i in range(len(FORMS))
                 for a, b, c in itertools.product(VALUES, VALUES[::2], (0x21, 0xFFFFFFFFFFFFFFFF))]
        table += [(len(FORMS) + i, (a, b, 7, d0, d1, d1 ^ b, d0 ^ a)) for i in range(len(MOVES))
                  for a, b, d0, d1 in itertools.product(VALUES[::2], VALUES[::3], DOUBLES, DOUBLES[:2])]
        _INSNS[:] = insns
        names = ["a0", "a1", "a2", "fa0", "fa1", "slot low", "slot high", "below low", "below high",
                 "sp's change"]
        return assembled.compared(emulator, exe, table, forms, _model, names, jobs)
