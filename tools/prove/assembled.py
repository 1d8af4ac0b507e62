# SPDX-License-Identifier: MIT
"""A model check's probe made by the assembler: one function a form, listed
in `forms`, driven by a C main that reads cases from stdin; and each form's
instruction as capstone decodes what the assembler made of it."""
import os
import subprocess

from elftools.elf.elffile import ELFFile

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
