# SPDX-License-Identifier: MIT
"""A model check's probe made by the assembler: one function a form, listed
in `forms`, driven by a C main that reads cases from stdin; and each form's
instruction as capstone decodes what the assembler made of it."""
import os
import subprocess

import z3
from elftools.elf.elffile import ELFFile

import workers

FOOTER = [".section .data.rel.ro", ".globl forms", "forms:"]


def probe(work, cc, name, functions, driver, flags=(), pointer=".quad", progbits="@progbits"):
    """WORK/NAME built from FUNCTIONS (a list of assembly lines a form, the
    syntax line first) and DRIVER (C source); the forms' table follows, a
    POINTER a form (PROGBITS: %progbits where @ starts a comment)."""
    syntax, *bodies = functions
    lines = [syntax, ".text"]
    for i, body in enumerate(bodies):
        lines += [f".globl form_{i}", f"form_{i}:"] + body
    lines += FOOTER + [f"{pointer} form_{i}" for i in range(len(bodies))]
    lines += [f'.section .note.GNU-stack,"",{progbits}']
    paths = [os.path.join(work, n) for n in (name + ".s", name + "_driver.c")]
    for path, text in zip(paths, ("\n".join(lines) + "\n", driver)):
        with open(path, "w") as handle:
            handle.write(text)
    exe = os.path.join(work, name)
    subprocess.run([cc, "-O1", *flags, *paths, "-o", exe], check=True)
    return exe


def framed(syntax, prologue, epilogue, forms):
    """probe()'s FUNCTIONS: one a form (its lines), between PROLOGUE and EPILOGUE."""
    return [syntax] + [prologue + form.split("\n") + epilogue for form in forms]


def driver(inputs, outputs, before="", after="", bits=64):
    """A probe's C main: each line a form's number and INPUTS BITS-bit words
    (hex) into s[], the form run on s, then OUTPUTS words from s[INPUTS]
    printed; BEFORE and AFTER, C statements around the run."""
    last = inputs + outputs - 1
    return (f"#include <stdio.h>\n#include <stdint.h>\nextern void (*forms[])(uint{bits}_t *);\n"
            f"int main(void) {{\n  unsigned i, k; unsigned long long v; uint{bits}_t s[{last + 1}];\n"
            "  while (scanf(\"%u\", &i) == 1) {\n"
            f"    for (k = 0; k < {inputs}; k++) {{ if (scanf(\"%llx\", &v) != 1) return 1; s[k] = v; }}\n"
            f"    {before}forms[i](s);{after}\n"
            f"    for (k = {inputs}; k < {last}; k++) printf(\"%llx \", (unsigned long long)s[k]);\n"
            f"    printf(\"%llx\\n\", (unsigned long long)s[{last}]);\n  }}\n  return 0;\n}}\n")


def decoded(work, cc, syntax, forms, cs, whole=False):
    """Each form's instruction, decoded by CS from what CC's assembler made of
    it; WHOLE: each form's instructions, a list."""
    source = os.path.join(work, "forms.s")
    with open(source, "w") as handle:
        handle.write(f"{syntax}\n.text\n" + "".join(f"insn_{i}: {form}\n" for i, form in enumerate(forms)))
    obj = os.path.join(work, "forms.o")
    subprocess.run([cc, "-c", source, "-o", obj], check=True)
    with open(obj, "rb") as handle:
        elf = ELFFile(handle)
        text = elf.get_section_by_name(".text").data()
        offsets = {s.name: s["st_value"] for s in elf.get_section_by_name(".symtab").iter_symbols()
                   if s.name.startswith("insn_")}
    cs.detail = True
    if whole:  # one at a time, as the prover decodes (no IT block's state carried)
        ends = [offsets[f"insn_{i + 1}"] for i in range(len(forms) - 1)] + [len(text)]
        return [_one_by_one(cs, text, offsets[f"insn_{i}"], end) for i, end in enumerate(ends)]
    return [next(cs.disasm(text[offsets[f"insn_{i}"]:], 0x1000, 1)) for i in range(len(forms))]


def _one_by_one(cs, text, start, end):
    insns, at = [], start
    while at < end:
        insn = next(cs.disasm(text[at:end], 0x1000 + at - start, 1))
        insns.append(insn)
        at += insn.size
    return insns


def run_table(work, cc, emulator, probe_c, table):
    """(table, answers): PROBE_C built statically by CC and run by EMULATOR
    over TABLE's (op, control, a, b) lines, an answer a line of hex words."""
    exe = os.path.join(work, "fp_probe")
    subprocess.run([cc, "-O1", "-static", "-o", exe, probe_c], check=True)
    text = "".join(f"{op} {w:x} {a:x} {b:x}\n" for op, w, a, b in table)
    out = subprocess.run(emulator + [exe], input=text, capture_output=True, text=True, check=True)
    return table, [tuple(int(v, 16) for v in line.split()) for line in out.stdout.splitlines()]


def compared(emulator, exe, table, forms, model, names, jobs=None, side="target"):
    """(cases, differences): EXE, run by EMULATOR over TABLE's (form, state)
    lines, each answer a line of hex words, against MODEL's (value, mask)
    words (a word NAMES names), but for the bits a mask leaves free; SIDE
    names the answers in a difference."""
    text = "".join(f"{i} " + " ".join(f"{v:x}" for v in state) + "\n" for i, state in table)
    run = subprocess.run(emulator + [exe], input=text, capture_output=True, text=True, check=True)
    lines = run.stdout.splitlines()
    if len(lines) != len(table):
        return len(table), [f"the probe answered {len(lines)} of {len(table)} cases"]
    wrong = []
    for (i, state), line, want in zip(table, lines, workers.map_all(model, table, jobs, chunksize=64)):
        got = [int(v, 16) for v in line.split()]
        bad = [k for k, (g, (w, mask)) in enumerate(zip(got, want)) if (g ^ w) & mask]
        if bad:
            wrong.append(f"{forms[i]!r} from " + " ".join(f"{v:#x}" for v in state) + ": " + ", ".join(
                f"{names[k]} {side} {got[k]:#x} model {want[k][0]:#x}" for k in bad))
    return len(table), wrong


def decoded_by(work, cc, header, forms, decode, flags=()):
    """Each form's instructions, by address from 0x1000, as DECODE (a
    decoder of the prover's own) reads what CC's assembler made of it, and
    the address past its last; HEADER heads the source."""
    source, obj = os.path.join(work, "forms.s"), os.path.join(work, "forms.o")
    with open(source, "w") as handle:
        labelled = "".join(f"insn_{i}:\n{form}\n" for i, form in enumerate(forms))
        handle.write(header + ".text\n" + labelled + f"insn_{len(forms)}:\n")
    subprocess.run([cc, "-c", *flags, source, "-o", obj], check=True)
    with open(obj, "rb") as handle:
        elf = ELFFile(handle)
        text = elf.get_section_by_name(".text").data()
        offsets = {s.name: s["st_value"] for s in elf.get_section_by_name(".symtab").iter_symbols()
                   if s.name.startswith("insn_")}
    found = []
    for i in range(len(forms)):
        start, end = offsets[f"insn_{i}"], offsets[f"insn_{i + 1}"]
        insns, at = {}, start
        while at < end:
            insn = decode(text[at:at + 8], 0x1000 + at - start)
            insns[insn.address] = insn
            at += insn.size
        found.append((insns, 0x1000 + end - start))
    return found


def stepped(executor, path, insns, end):
    """PATH, its every value concrete, run through INSNS to END, each branch
    the way its condition goes."""
    while path.pc != end:
        insn = insns[path.pc]
        path.pc = insn.address + insn.size
        forks = executor.step(path, insn)
        path = next(p for p, _ in forks if all(z3.is_true(z3.simplify(c)) for c in p.condition))
    return path
