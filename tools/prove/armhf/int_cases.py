# SPDX-License-Identifier: MIT
"""Holds the prover's 32-bit Arm integer instructions and moves against the
target (its emulator here): each Thumb-2 form the model has (moves,
arithmetic with and without the flags, with carry, logic, shifts by an
immediate and by a register, bit-field extraction, IT blocks in every
condition, the VFP moves, loads and stores, push and pop), over edge
values of r0, r1, r2, d0, d1 and a 16-byte slot at sp, and every NZCV where
the form reads it; r0-r2, NZCV, d0, d1, the slot, the 8 bytes below it and
sp's change must agree, but for a word the model leaves free."""
import itertools
import tempfile

import capstone
import z3

import assembled
import int_probe
import symbolic
from armhf import ops
from armhf import state as arm

SYNTAX = ".syntax unified\n.thumb"
CONDS = ["eq", "ne", "hs", "lo", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le"]
INVERSE = dict(zip(CONDS, "ne eq lo hs pl mi vc vs ls hi lt ge le gt".split()))
FORMS = (
    ["adds r0, r0, r1", "adds r0, #2", "adds.w r0, r0, #0x40000000", "add r0, r1", "add.w r0, r1, r2",
     "adc.w r0, r1, r1", "adc r0, r0, #0xffffffff", "adcs.w r0, r1, r2", "adc.w r0, r0, #0",
     "sub.w r0, r1, #32", "subs r0, #1", "subs r0, r0, r1", "subs.w r0, r1, r2, lsl #4",
     "sbc.w r0, r0, r1, lsr #3", "sbcs r0, r0, r1", "sbcs.w r0, r1, r2", "sbc r0, r0, #1",
     "sbcs.w r0, r0, #0", "rsb.w r0, r1, #0x39c", "rsb.w r0, r1, #32", "cmp r0, #0", "cmp r0, r1",
     "cmp.w r0, #0x7f800000", "cmn.w r0, r1",
     "and.w r0, r0, #0x80000000", "ands r0, r0, r1", "orr.w r0, r1, #0x100000", "orr.w r0, r0, r1",
     "orr.w r0, r0, r1, lsl #3", "orr.w r0, r0, r1, lsr #29", "orrs r0, r0, r1", "orrs.w r0, r1, #0x80000000",
     "orrs.w r0, r0, r1, lsl #3", "ands.w r0, r0, r1, lsr #3", "ands.w r0, r0, r1, asr #31",
     "bic.w r0, r1, #0x80000000", "eor.w r0, r0, r1", "tst.w r0, #0x1c00000", "tst.w r0, #0x7f800000",
     "tst.w r0, #0xff", "tst r0, r1", "mov r0, r1", "movs r0, r1", "mov.w r0, #1", "movs r0, #0",
     "movs.w r0, #0x80000000", "mvn.w r0, #1", "mvn r0, #0xf0000000", "mvns r0, r1", "movw r0, #0xffff",
     "movt r0, #0x7fef", "movt r0, #0",
     "lsl.w r0, r1, r2", "lsr.w r0, r1, r2", "asr.w r0, r1, r2", "lsls r0, r1, #31", "lsls r0, r1, #1",
     "lsrs r0, r1, #20", "lsrs r0, r1, #29", "lsrs r0, r1, #1", "asrs r0, r1, #31",
     "ubfx r0, r1, #0, #23", "ubfx r0, r1, #29, #1", "ubfx r0, r1, #0, #20", "ubfx r0, r1, #31, #1"]
    + [f"it {c}\n{m}{c} r0, r1" for c in CONDS for m in ("mov", "cmp")]
    + [f"ite {c}\nmov{c} r0, r1\nmov{INVERSE[c]} r0, r2" for c in CONDS]
    + [f"it {c}\nmov{c}.w r0, #0x7f800000" for c in ("hs", "eq")]
    + [f"it {c}\nvneg{c}.f64 d0, d0" for c in ("lt", "ge")]
    + ["itt eq\nmoveq r0, r1\naddeq.w r0, r0, r2", "itt eq\ncmpeq r0, r1\nmoveq r0, r2",
       "ite eq\ncmpeq r1, r2\nmovne r0, r2"])
MOVES = ["vmov r0, s0", "vmov r0, s1", "vmov s1, r1", "vmov s2, r1", "vmov r0, r1, d1", "vmov d0, r1, r2",
         "vmov.f32 s1, s0", "vmov.f32 s0, s3", "vstr d0, [sp]", "vstr d1, [sp, #8]", "ldrd r0, r1, [sp]",
         "ldrd r0, r2, [sp, #8]", "push {r0, r1}", "pop {r0, r1}", "pop.w {r1, r2}", "push {r2}",
         "ldr.w r1, [sp], #4",
         "sub sp, #8", "add sp, #8", "vneg.f64 d0, d1"]
VALUES = [0, 1, 0x7F, 0x80, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x1F, 0x20, 0x21, 0xFF, 0x100,
          0x1C00000, 0x7F800000, 0x12345678]
SELECTED = [0, 1, 0xFFFFFFFF]  # a conditional's operands, in every NZCV
DOUBLES = [0x8000000000000001, 0x3FF0000080000000]  # d0, d1 and the slot's words


def _reads_nzcv(form):
    return form.startswith("it") or form.split()[0].rstrip(".w") in ("adc", "adcs", "sbc", "sbcs")


def _functions(forms):
    """One function a form, r0 pointing at 32-bit words: s[0..11] r0, r1,
    r2, NZCV, d0, d1 and the slot in; s[12..26] out, with the 8 bytes below
    the slot and sp's change. The slot lies at sp, with 16 bytes below it
    the probe keeps, r10 keeping sp."""
    def body(i, form):
        slot_in = [f"ldr r4, [r11, #{32 + 4 * k}]\nstr r4, [sp, #{4 * k}]" for k in range(4)]
        slot_out = [f"ldr r4, [sp, #{4 * k}]\nstr r4, [r11, #{80 + 4 * k}]" for k in range(4)]
        return ([f".type form_{i}, %function", "push {r4-r11, lr}", "mov r11, r0", "sub sp, sp, #64",
                 "add sp, sp, #16"] + slot_in +
                ["vldr d0, [r11, #16]", "vldr d1, [r11, #24]", "ldr r3, [r11, #12]", "msr APSR_nzcvq, r3",
                 "ldr r0, [r11]", "ldr r1, [r11, #4]", "ldr r2, [r11, #8]", "mov r10, sp", form,
                 "mrs r3, APSR", "mov r9, sp", "sub r9, r9, r10", "mov sp, r10", "str r0, [r11, #48]",
                 "str r1, [r11, #52]", "str r2, [r11, #56]", "str r3, [r11, #60]", "vstr d0, [r11, #64]",
                 "vstr d1, [r11, #72]"] + slot_out +
                ["ldr r4, [sp, #-8]", "str r4, [r11, #96]", "ldr r4, [sp, #-4]", "str r4, [r11, #100]",
                 "str r9, [r11, #104]", "add sp, sp, #48", "pop {r4-r11, pc}"])
    return [SYNTAX] + [body(i, form) for i, form in enumerate(forms)]


DRIVER = ("#include <stdio.h>\n#include <stdint.h>\nextern void (*forms[])(uint32_t *);\n"
          "int main(void) {\n  unsigned i, k; unsigned long v; uint32_t s[27];\n"
          "  while (scanf(\"%u\", &i) == 1) {\n"
          "    for (k = 0; k < 12; k++) { if (scanf(\"%lx\", &v) != 1) return 1; s[k] = (uint32_t)v; }\n"
          "    s[3] <<= 28;\n    forms[i](s);\n    s[15] >>= 28;\n"
          "    for (k = 12; k < 26; k++) printf(\"%lx \", (unsigned long)s[k]);\n"
          "    printf(\"%lx\\n\", (unsigned long)s[26]);\n  }\n  return 0;\n}\n")


_INSNS = []  # the decoded forms, for the workers (which fork with them)
REGISTERS = (("r", "r0"), ("r", "r1"), ("r", "r2"))  # the probe's, in and out


def _run(ex, path, insns):
    """The form's instructions in turn, taking the fork whose condition holds."""
    for insn in insns:
        path.pc = insn.address + insn.size
        forks = ex.step(path, insn)
        path = next(p for p, _ in forks if all(z3.is_true(z3.simplify(c)) for c in p.condition))
    return path


def _model(args):
    """The words after the form, each with the mask of the bits the model defines."""
    index, (r0, r1, r2, nzcv, d0lo, d0hi, d1lo, d1hi, *slot) = args
    base = arm.STACK - 256
    path = int_probe.started(arm.Path(0x1000), base, REGISTERS, (r0, r1, r2), slot, 0, width=32)
    path.nzcv = {f: z3.BoolVal(bool(nzcv >> (3 - i) & 1)) for i, f in enumerate("NZCV")}
    path.d[0], path.d[1] = z3.BitVecVal(d0hi << 32 | d0lo, 64), z3.BitVecVal(d1hi << 32 | d1lo, 64)
    after = _run(int_probe.executor(ops), path, _INSNS[index])
    flags = sum(z3.is_true(z3.simplify(after.nzcv[f])) << (3 - i) for i, f in enumerate("NZCV"))
    word = lambda address: int_probe.word(after, address, size=4)  # noqa: E731
    half = lambda v, k: symbolic.defined(z3.Extract(32 * k + 31, 32 * k, v))
    return ([symbolic.defined(after.r[n]) for _, n in REGISTERS] + [(flags, 0xF)]
            + [half(after.d[0], 0), half(after.d[0], 1), half(after.d[1], 0), half(after.d[1], 1)]
            + [word(base + 4 * k) for k in range(4)] + [word(base - 8), word(base - 4)]
            + [((after.sp - base) & 0xFFFFFFFF, 0xFFFFFFFF)])


def check(cc, emulator, jobs=None):
    """(cases, [differences]) of every form over the edge values, run by EMULATOR."""
    with tempfile.TemporaryDirectory() as work:
        forms = FORMS + MOVES
        exe = assembled.probe(work, cc, "arm_int_probe", _functions(forms), DRIVER, ["-static"],
                              pointer=".word", progbits="%progbits")
        insns = assembled.decoded(work, cc, SYNTAX, forms,
                                  capstone.Cs(capstone.CS_ARCH_ARM, capstone.CS_MODE_THUMB), whole=True)
        lo, hi = DOUBLES[0] & 0xFFFFFFFF, DOUBLES[0] >> 32
        blo, bhi = DOUBLES[1] & 0xFFFFFFFF, DOUBLES[1] >> 32
        table = [(i, (a, b, c, n, lo, hi, blo, bhi, 0x89ABCDEF, 0x01234567, a, b))
                 for i in range(len(FORMS)) for a, b, c, n in (
                     itertools.product(SELECTED, SELECTED, SELECTED, range(16)) if _reads_nzcv(FORMS[i])
                     else itertools.product(VALUES, VALUES[::2], VALUES[::4], (0x5,)))]
        table += [(len(FORMS) + i, (a, b, c, 0x5, lo ^ a, hi, blo, bhi ^ b, b, a, c, 0xDEADBEEF))
                  for i in range(len(MOVES)) for a, b, c in itertools.product(VALUES[::2], VALUES[::3], (7,))]
        _INSNS[:] = insns
        names = ["r0", "r1", "r2", "NZCV", "d0 low", "d0 high", "d1 low", "d1 high", "slot 0", "slot 1",
                 "slot 2", "slot 3", "below 0", "below 1", "sp's change"]
        return assembled.compared(emulator, exe, table, forms, _model, names, jobs)
