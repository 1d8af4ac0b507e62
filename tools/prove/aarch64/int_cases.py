# SPDX-License-Identifier: MIT
"""Holds the prover's AArch64 integer instructions against the target (its
emulator here): each form the model has (moves, arithmetic with and without
NZCV, logic, shifts, bit-field extraction, conditional selects in every
condition), over edge values of x0 and x1 and every NZCV; x0, x1 and NZCV
must agree."""
import itertools
import os
import subprocess
import tempfile

import capstone
import z3
from elftools.elf.elffile import ELFFile

import workers
from aarch64 import ops
from aarch64 import state as a64

CONDS = ["eq", "ne", "hs", "lo", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le"]
FORMS = (
    ["mov x0, x1", "mov w0, w1", "mov w0, #0x7f", "mov x0, #-2", "movz x0, #0x1234, lsl #16",
     "movn w0, #5", "movk x0, #0xbeef, lsl #32", "movk w0, #0x1, lsl #16"]
    + [f"{m} {r}0, {r}0, {s}" for m in ("add", "sub", "adds", "subs") for r in "xw"
       for s in (f"{r}1", "#0x7f", "#0x7f, lsl #12", f"{r}1, lsl #3", f"{r}1, lsr #2", f"{r}1, asr #31")]
    + [f"{m} {r}0, {s}" for m in ("cmp", "cmn") for r in "xw" for s in (f"{r}1", "#5", f"{r}1, lsl #2")]
    + [f"{m} {r}0, {r}0, {s}" for m in ("and", "orr", "eor", "ands") for r in "xw"
       for s in (f"{r}1", "#0xff", "#0x80000000", f"{r}1, lsl #4", f"{r}1, lsr #31")]
    + [f"tst {r}0, {s}" for r in "xw" for s in (f"{r}1", "#0x7f800000")]
    + [f"{m} {r}0, {r}0, {s}" for m in ("lsl", "lsr", "asr") for r in "xw" for s in (f"{r}1", "#3", "#31")]
    + ["ubfx x0, x1, #3, #7", "ubfx w0, w1, #29, #3", "ubfx x0, x1, #52, #11", "ubfx w0, w1, #0, #32"]
    + [f"csel {r}0, {r}0, {r}1, {c}" for r in "xw" for c in CONDS]
    + [f"csinc w0, w0, w1, {c}" for c in CONDS] + [f"cinc w0, w0, {c}" for c in CONDS]
    + [f"cset w0, {c}" for c in CONDS])
VALUES = [0, 1, 0x7F, 0x80, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x3F, 0x40,
          0x8000000000000000, 0xFFFFFFFFFFFFFFFF, 0x123456789ABCDEF0, 0x7FF0000000000000]
SELECTED = [0, 1, 0xFFFFFFFFFFFFFFFF]  # a conditional's operands, in every NZCV


def _reads_nzcv(form):
    return form.split()[0] in ("csel", "csinc", "cinc", "cset")


def _probe_source(forms):
    """One function a form: state[0..2] x0, x1, NZCV in; [3..5] out."""
    lines = [".text"]
    for i, form in enumerate(forms):
        lines += [f".globl form_{i}", f"form_{i}:", "mov x9, x0", "ldp x0, x1, [x9]", "ldr x2, [x9, #16]",
                  "msr nzcv, x2", form, "mrs x2, nzcv", "stp x0, x1, [x9, #24]", "str x2, [x9, #40]", "ret"]
    lines += [".section .data.rel.ro", ".globl forms", "forms:"]
    lines += [f".quad form_{i}" for i in range(len(forms))] + ['.section .note.GNU-stack,"",@progbits']
    driver = ("#include <stdio.h>\n#include <stdint.h>\nextern void (*forms[])(uint64_t *);\n"
              "int main(void) {\n  unsigned i; unsigned long long a, b, c; uint64_t s[6];\n"
              "  while (scanf(\"%u %llx %llx %llx\", &i, &a, &b, &c) == 4) {\n"
              "    s[0] = a; s[1] = b; s[2] = c << 28;\n    forms[i](s);\n"
              "    printf(\"%llx %llx %llx\\n\", (unsigned long long)s[3], (unsigned long long)s[4],\n"
              "           (unsigned long long)(s[5] >> 28));\n  }\n  return 0;\n}\n")
    return "\n".join(lines) + "\n", driver


def _decoded(cc, forms, work):
    """Each form's instruction, as capstone decodes what the assembler made of it."""
    source = os.path.join(work, "forms.s")
    with open(source, "w") as handle:
        handle.write(".text\n" + "".join(f"insn_{i}: {form}\n" for i, form in enumerate(forms)))
    obj = os.path.join(work, "forms.o")
    subprocess.run([cc, "-c", source, "-o", obj], check=True)
    with open(obj, "rb") as handle:
        elf = ELFFile(handle)
        text = elf.get_section_by_name(".text").data()
        offsets = {s.name: s["st_value"] for s in elf.get_section_by_name(".symtab").iter_symbols()
                   if s.name.startswith("insn_")}
    cs = capstone.Cs(capstone.CS_ARCH_ARM64, capstone.CS_MODE_ARM)
    cs.detail = True
    return [next(cs.disasm(text[offsets[f"insn_{i}"]:], 0x1000, 1)) for i in range(len(forms))]


_INSNS = []  # the decoded forms, for the workers (which fork with them)
_EXECUTOR = []  # one a worker


def _model(args):
    index, x0, x1, nzcv = args
    if not _EXECUTOR:
        _EXECUTOR.append(ops.Executor(None, "_vorn_sqrt"))
    ex = _EXECUTOR[0]
    path = a64.Path(0x1000)
    path.x["x0"], path.x["x1"] = z3.BitVecVal(x0, 64), z3.BitVecVal(x1, 64)
    path.nzcv = {f: z3.BoolVal(bool(nzcv >> (3 - i) & 1)) for i, f in enumerate("NZCV")}
    [(after, _)] = ex.step(path, _INSNS[index])
    regs = tuple(z3.simplify(after.x[r]).as_long() for r in ("x0", "x1"))
    flags = sum(z3.is_true(z3.simplify(after.nzcv[f])) << (3 - i) for i, f in enumerate("NZCV"))
    return regs + (flags,)


def check(cc, emulator, jobs=None):
    """(cases, [differences]) of every form over the edge values, run by EMULATOR."""
    with tempfile.TemporaryDirectory() as work:
        asm, driver = _probe_source(FORMS)
        paths = [os.path.join(work, n) for n in ("probe.s", "driver.c")]
        for path, text in zip(paths, (asm, driver)):
            with open(path, "w") as handle:
                handle.write(text)
        exe = os.path.join(work, "a64_int_probe")
        subprocess.run([cc, "-O1", "-static", *paths, "-o", exe], check=True)
        insns = _decoded(cc, FORMS, work)
        table = [(i, a, b, n) for i in range(len(FORMS)) for a, b, n in (
            itertools.product(SELECTED, SELECTED, range(16)) if _reads_nzcv(FORMS[i])
            else itertools.product(VALUES, VALUES[::2], (0x5,)))]
        text = "".join(f"{i} {a:x} {b:x} {n:x}\n" for i, a, b, n in table)
        run = subprocess.run(emulator + [exe], input=text, capture_output=True, text=True, check=True)
    lines = run.stdout.splitlines()
    if len(lines) != len(table):
        return len(table), [f"the probe answered {len(lines)} of {len(table)} cases"]
    _INSNS[:] = insns
    models = workers.map_all(_model, table, jobs, chunksize=64)
    wrong = []
    for (i, a, b, n), line, want in zip(table, lines, models):
        got = tuple(int(v, 16) for v in line.split())
        if got != want:
            wrong.append(f"{FORMS[i]} x0={a:#x} x1={b:#x} NZCV={n:#x}: target x0={got[0]:#x} x1={got[1]:#x} "
                         f"NZCV={got[2]:#x}, model x0={want[0]:#x} x1={want[1]:#x} NZCV={want[2]:#x}")
    return len(table), wrong
