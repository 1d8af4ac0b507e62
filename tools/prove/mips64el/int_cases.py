# SPDX-License-Identifier: MIT
"""Holds the prover's MIPS64 integer instructions, moves, branches and
delay slots against the target (its emulator here), as capstone decodes
them: each form the model has (64- and 32-bit arithmetic and logic,
immediates, shifts, the bit-field extracts, movz, every branch the code
uses taken and not with an instruction in its delay slot, the stack's loads
and stores, the FPR moves), over edge values of v0, v1, a1, f0, f2, the FP
condition and a 16-byte slot at 16(sp); v0, v1, a1, f0, f2, the slot, the
16 bytes below it and sp's change must agree, but for a word the model
leaves free. Registers are named as capstone names them (o32's)."""
import itertools
import tempfile

import capstone
import z3

import assembled
import int_probe
from mips64el import ops
from mips64el import state as mips

SLOT = "daddiu $3,$3,1"  # a delay slot's instruction: v1 + 1 either way
FORMS = (
    [f"{m} $2,$3,$5" for m in ("daddu", "addu", "dsubu", "subu", "and", "or", "xor", "sltu", "slt",
                               "dsllv", "dsrlv", "movz")]
    + ["daddiu $2,$3,-1", "addiu $2,$3,32767", "addiu $2,$0,-1", "andi $2,$3,65535", "ori $2,$3,65535",
       "slti $2,$3,54", "lui $2,0x8000", "lui $2,0x7f80", "sll $2,$3,0", "sll $2,$3,31", "dsll $2,$3,1",
       "dsll32 $2,$3,31", "dsrl $2,$3,29", "dsrl32 $2,$3,20", "dsra32 $2,$3,0", "ext $2,$3,0,23",
       "ext $2,$3,0,31", "dext $2,$3,0,52", "dext $2,$3,29,1", "dext $2,$3,0,32", "dext $2,$3,0,63",
       "move $2,$3"]
    + [f"{b}1f\n{SLOT}\ndaddiu $5,$0,1\nb 2f\nnop\n1: daddiu $5,$0,2\n2:"
       for b in ("beqz $2,", "bnez $2,", "bgez $2,", "bne $2,$3,", "bc1f ", "bc1t ", "b ")])
MOVES = ["sd $3,16($sp)", "sd $3,24($sp)", "ld $2,16($sp)", "ld $2,24($sp)", "sw $3,20($sp)",
         "lw $2,16($sp)", "swc1 $f0,24($sp)", "sdc1 $f2,16($sp)", "ldc1 $f0,24($sp)", "daddiu $sp,$sp,-16",
         "mfc1 $2,$f0", "mtc1 $3,$f0", "dmtc1 $3,$f2", "dmfc1 $2,$f2", "mov.d $f0,$f2"]
VALUES = [0, 1, 0x7F, 0x8000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x35, 0x20, 0x3F, 0x40, 0x7F800000,
          0x8000000000000000, 0xFFFFFFFFFFFFFFFF, 0x123456789ABCDEF0, 0x7FF0000000000000]
DOUBLES = [0x3FF0000000000000, 0xFFF4000000000000, 0x800FFFFFE0000000]  # f0, f2

PROLOGUE = [".set noreorder", "move $12,$4", "daddiu $sp,$sp,-64", "ld $13,40($12)", "sd $13,16($sp)",
            "ld $13,48($12)", "sd $13,24($sp)", "ld $13,56($12)", "dsll $13,$13,23", "ctc1 $13,$31",
            "ldc1 $f0,24($12)", "ldc1 $f2,32($12)", "ld $2,0($12)", "ld $3,8($12)", "ld $5,16($12)",
            "move $14,$sp"]
EPILOGUE = ["dsubu $15,$sp,$14", "move $sp,$14", "sd $2,64($12)", "sd $3,72($12)", "sd $5,80($12)",
            "sdc1 $f0,88($12)", "sdc1 $f2,96($12)", "ld $13,16($sp)", "sd $13,104($12)", "ld $13,24($sp)",
            "sd $13,112($12)", "ld $13,0($sp)", "sd $13,120($12)", "ld $13,8($sp)", "sd $13,128($12)",
            "sd $15,136($12)", "ctc1 $0,$31", "daddiu $sp,$sp,64", "jr $31", "nop"]
# words in: v0 v1 a1 f0 f2 slot-low slot-high FCC0;
# out: v0 v1 a1 f0 f2 slot-low slot-high, the two below them, sp's change
DRIVER = assembled.driver(8, 10)
BASE = mips.STACK - 256
_INSNS = []  # the decoded forms, for the workers (which fork with them)
REGISTERS = (("x", "v0"), ("x", "v1"), ("x", "a1"), ("f", "f0"), ("f", "f2"))  # the probe's, in and out
_CS = capstone.Cs(capstone.CS_ARCH_MIPS, capstone.CS_MODE_MIPS64 | capstone.CS_MODE_LITTLE_ENDIAN)
_CS.detail = True


def _decode(data, address):
    return next(_CS.disasm(data[:4], address, 1))


def _model(args):
    index, (v0, v1, a1, f0, f2, slot0, slot1, fcc) = args
    ex = int_probe.executor(ops)
    insns, end = _INSNS[index]
    ex.cache = insns  # a delay slot's instruction, decoded with the rest
    path = int_probe.started(mips.Path(0x1000), BASE, REGISTERS, (v0, v1, a1, f0, f2), (slot0, slot1), 16)
    path.fcc = z3.BoolVal(bool(fcc))
    path = assembled.stepped(ex, path, insns, end)
    return int_probe.read_back(path, BASE, REGISTERS, (16, 24, 0, 8))


def check(cc, emulator, jobs=None):
    """(cases, [differences]) of every form over the edge values, run by EMULATOR."""
    forms = FORMS + MOVES
    with tempfile.TemporaryDirectory() as work:
        functions = [".set noreorder"] + [PROLOGUE[1:] + form.split("\n") + EPILOGUE for form in forms]
        exe = assembled.probe(work, cc, "mips_int_probe", functions, DRIVER, ["-static"])
        _INSNS[:] = assembled.decoded_by(work, cc, ".set noreorder\n", forms, _decode)
        table = [(i, (a, b, c, DOUBLES[0], DOUBLES[1], 0x89ABCDEF01234567, 0x0123456789ABCDEF, fcc))
                 for i in range(len(FORMS))
                 for a, b, c, fcc in itertools.product(VALUES, VALUES[::2], (0x21, 0xFFFFFFFFFFFFFFFF),
                                                       (0, 1) if "bc1" in FORMS[i] else (0,))]
        table += [(len(FORMS) + i, (a, b, 7, d0, d1, d1 ^ b, d0 ^ a, 0)) for i in range(len(MOVES))
                  for a, b, d0, d1 in itertools.product(VALUES[::2], VALUES[::3], DOUBLES, DOUBLES[:2])]
        names = ["v0", "v1", "a1", "f0", "f2", "slot low", "slot high", "below low", "below high",
                 "sp's change"]
        return assembled.compared(emulator, exe, table, forms, _model, names, jobs)
