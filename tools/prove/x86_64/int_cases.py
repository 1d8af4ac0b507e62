# SPDX-License-Identifier: MIT
"""Holds the prover's integer instructions against this CPU: each form the
x86-64 model has (arithmetic, logic, shifts and rotates' counts, bit tests,
conditional moves and sets, moves and extensions, lea, BMI2 where the CPU
has it), over edge values of rax and rcx and either carry, run here and in
the model; rax, rcx and each flag the model defines (CF, PF, ZF, SF, OF)
must agree. A flag the model leaves undefined is not compared."""
import itertools
import subprocess
import tempfile

import capstone
import z3

import assembled
import workers
from x86_64 import ops
from x86_64 import state as cpu

CONDITIONS = sorted(cpu.CONDITIONS)
FORMS = (
    [f"{m} {d}, {s}" for m in ("add", "sub", "cmp", "adc", "sbb", "and", "or", "xor", "test", "mov")
     for d, s in (("al", "cl"), ("ax", "cx"), ("eax", "ecx"), ("rax", "rcx"), ("eax", "0x7f"),
                  ("rax", "-2"), ("al", "0x80"))]
    + [f"{m} {r}" for m in ("inc", "dec", "neg", "not") for r in ("al", "ax", "eax", "rax")]
    + [f"{m} {r}, {n}" for m in ("shl", "shr", "sar") for r in ("al", "ax", "eax", "rax")
       for n in ("1", "3", "7", "8", "9", "15", "16", "17", "31", "33", "63")]
    + [f"{m} {r}, cl" for m in ("shl", "shr", "sar") for r in ("al", "ax", "eax", "rax")]
    + [f"{m} {r}, {n}" for m in ("bt", "bts", "btr", "btc") for r in ("ax", "eax", "rax")
       for n in ("0", "5", "31", "63")]
    + [f"cmov{c} eax, ecx" for c in CONDITIONS] + [f"cmov{c} rax, rcx" for c in CONDITIONS]
    + [f"set{c} al" for c in CONDITIONS]
    + ["movzx eax, cl", "movzx eax, cx", "movsx eax, cl", "movsx rax, cx", "movsxd rax, ecx",
       "lea rax, [rcx + rcx*2 + 5]", "lea eax, [rcx - 1]", "movabs rax, 0x123456789abcdef0"])
BMI2 = [f"{m} {d}, {s}, {n}" for m in ("shlx", "shrx", "sarx")
        for d, s, n in (("eax", "ecx", "eax"), ("rax", "rcx", "rax"))] + ["bzhi eax, ecx, eax",
                                                                          "bzhi rax, rcx, rax"]
VALUES = [0, 1, 0x7F, 0x80, 0xFF, 0x8000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x1F,
          0x8000000000000000, 0xFFFFFFFFFFFFFFFF, 0x123456789ABCDEF0]
FLAG_BITS = {"CF": 0, "PF": 2, "ZF": 6, "SF": 7, "OF": 11}


def _carries(form):
    """The carry flags a form runs with: both where it reads flags, else one."""
    reads = form.split()[0] in ("adc", "sbb", "inc", "dec") or form.startswith(("cmov", "set"))
    return (0x202, 0x203) if reads else (0x202,)


def _functions(forms):
    """One function a form: state[0..2] rax, rcx, rflags in; [3..5] out."""
    def body(form):
        return ["push rbx", "mov rbx, rdi", "push qword ptr [rbx + 16]", "popfq", "mov rax, [rbx]",
                "mov rcx, [rbx + 8]", form, "pushfq", "pop qword ptr [rbx + 40]", "mov [rbx + 24], rax",
                "mov [rbx + 32], rcx", "pop rbx", "ret"]
    return [".intel_syntax noprefix"] + [body(form) for form in forms]


DRIVER = ("#include <stdio.h>\n#include <stdint.h>\nextern void (*forms[])(uint64_t *);\n"
          "int main(void) {\n  unsigned i; uint64_t s[6];\n"
          "  while (scanf(\"%u %lx %lx %lx\", &i, &s[0], &s[1], &s[2]) == 4) {\n"
          "    forms[i](s);\n    printf(\"%lx %lx %lx\\n\", s[3], s[4], s[5]);\n  }\n"
          "  return 0;\n}\n")


_INSNS = []  # the decoded forms, for the workers (which fork with them)


def _model(args):
    index, rax, rcx, flags = args
    insn = _INSNS[index]
    ex = ops.Executor(None, "_vorn_sqrt")
    path = cpu.Path(0x1000)
    path.regs["rax"], path.regs["rcx"] = z3.BitVecVal(rax, 64), z3.BitVecVal(rcx, 64)
    for name, bit in FLAG_BITS.items():
        path.flags[name] = z3.BoolVal(bool(flags >> bit & 1))
    [(after, _)] = ex.step(path, insn)
    regs = tuple(z3.simplify(after.regs[r]).as_long() for r in ("rax", "rcx"))
    known = {}
    for name, bit in FLAG_BITS.items():
        value = z3.simplify(after.flags[name])
        if z3.is_true(value) or z3.is_false(value):
            known[bit] = z3.is_true(value)
    return regs, known


def check(cc, has_bmi2, jobs=None):
    """(cases, [differences]) of every form over the edge values."""
    forms = FORMS + (BMI2 if has_bmi2 else [])
    with tempfile.TemporaryDirectory() as work:
        exe = assembled.probe(work, cc, "int_probe", _functions(forms), DRIVER)
        insns = assembled.decoded(work, cc, ".intel_syntax noprefix", forms,
                                  capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_64))
        table = [(i, a, c, f) for i in range(len(forms))
                 for a, c, f in itertools.product(VALUES, VALUES[::3], _carries(forms[i]))]
        run = subprocess.run([exe], input="".join(f"{i} {a:x} {c:x} {f:x}\n" for i, a, c, f in table),
                             capture_output=True, text=True, check=True)
    lines = run.stdout.splitlines()
    if len(lines) != len(table):
        return len(table), [f"the probe answered {len(lines)} of {len(table)} cases"]
    _INSNS[:] = insns
    models = workers.map_all(_model, table, jobs, chunksize=64)
    wrong = []
    for (i, a, c, f), line, (regs, known) in zip(table, lines, models):
        rax, rcx, flags = (int(v, 16) for v in line.split())
        bad = [b for b, v in known.items() if bool(flags >> b & 1) != v]
        if (rax, rcx) != regs or bad:
            wrong.append(f"{forms[i]} rax={a:#x} rcx={c:#x} CF={f & 1}: hardware rax={rax:#x} "
                         f"rcx={rcx:#x} flags={flags:#x}, model rax={regs[0]:#x} rcx={regs[1]:#x}"
                         f"{' flag bits ' + str(bad) + ' differ' if bad else ''}")
    return len(table), wrong
