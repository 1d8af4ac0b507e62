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


class Width:
    """The forms' probe and model at BITS: x86-64's, or i686's at 32 (OPS
    and CPU its machine): R the registers' prefix, LOAD the state's pointer
    put in rbx (ebx), FLAGS the flags' bits, MODE capstone's, NAME the
    probe's, SUFFIX pushf's and popf's, POINTER the forms table's
    directive, CC_FLAGS the probe's link."""

    def __init__(self, bits, ops, cpu, r, load, flags, mode, name, suffix, pointer, cc_flags=()):
        self.bits, self.ops, self.cpu, self.r, self.load, self.mode = bits, ops, cpu, r, load, mode
        self.name, self.suffix, self.pointer, self.cc_flags = name, suffix, pointer, cc_flags
        self.size, self.flag_bits = bits // 8, flags
        self.ptr = "qword" if bits == 64 else "dword"

    def functions(self, forms):
        """One function a form: state[0..2] the two registers and the flags in; [3..5] out."""
        r, n = self.r, self.size

        def body(form):
            return [f"push {r}bx", self.load, f"push {self.ptr} ptr [{r}bx + {2 * n}]", f"popf{self.suffix}",
                    f"mov {r}ax, [{r}bx]", f"mov {r}cx, [{r}bx + {n}]", form, f"pushf{self.suffix}",
                    f"pop {self.ptr} ptr [{r}bx + {5 * n}]", f"mov [{r}bx + {3 * n}], {r}ax",
                    f"mov [{r}bx + {4 * n}], {r}cx", f"pop {r}bx", "ret"]
        return [".intel_syntax noprefix"] + [body(form) for form in forms]


_INSNS = []  # the decoded forms and their Width, for the workers (which fork with them)


def _model(args):
    index, a, c, flags = args
    insns, width = _INSNS
    ex = width.ops.Executor(None, "_vorn_sqrt")
    path = width.cpu.Path(0x1000)
    path.regs["rax"], path.regs["rcx"] = z3.BitVecVal(a, 64), z3.BitVecVal(c, 64)
    for name, bit in width.flag_bits.items():
        path.flags[name] = z3.BoolVal(bool(flags >> bit & 1))
    [(after, _)] = ex.step(path, insns[index])
    regs = tuple(z3.simplify(z3.Extract(width.bits - 1, 0, after.regs[r])).as_long() for r in ("rax", "rcx"))
    known = {}
    for name, bit in width.flag_bits.items():
        value = z3.simplify(after.flags[name])
        if z3.is_true(value) or z3.is_false(value):
            known[bit] = z3.is_true(value)
    return regs, known


def check_forms(cc, width, forms, values, jobs=None):
    """(cases, [differences]) of FORMS over VALUES at WIDTH."""
    with tempfile.TemporaryDirectory() as work:
        exe = assembled.probe(work, cc, width.name, width.functions(forms),
                              assembled.driver(3, 3, bits=width.bits), width.cc_flags, width.pointer)
        insns = assembled.decoded(work, cc, ".intel_syntax noprefix", forms,
                                  capstone.Cs(capstone.CS_ARCH_X86, width.mode))
        table = [(i, a, c, f) for i in range(len(forms))
                 for a, c, f in itertools.product(values, values[::3], _carries(forms[i]))]
        run = subprocess.run([exe], input="".join(f"{i} {a:x} {c:x} {f:x}\n" for i, a, c, f in table),
                             capture_output=True, text=True, check=True)
    lines = run.stdout.splitlines()
    if len(lines) != len(table):
        return len(table), [f"the probe answered {len(lines)} of {len(table)} cases"]
    _INSNS[:] = insns, width
    models = workers.map_all(_model, table, jobs, chunksize=64)
    wrong = []
    ra, rc = f"{width.r}ax", f"{width.r}cx"
    for (i, a, c, f), line, (regs, known) in zip(table, lines, models):
        got_a, got_c, flags = (int(v, 16) for v in line.split())
        bad = [b for b, v in known.items() if bool(flags >> b & 1) != v]
        if (got_a, got_c) != regs or bad:
            wrong.append(f"{forms[i]} {ra}={a:#x} {rc}={c:#x} CF={f & 1}: hardware {ra}={got_a:#x} "
                         f"{rc}={got_c:#x} flags={flags:#x}, model {ra}={regs[0]:#x} {rc}={regs[1]:#x}"
                         f"{' flag bits ' + str(bad) + ' differ' if bad else ''}")
    return len(table), wrong


WIDTH = Width(64, ops, cpu, "r", "mov rbx, rdi", FLAG_BITS, capstone.CS_MODE_64, "int_probe", "q", ".quad")


def check(cc, has_bmi2, jobs=None):
    """(cases, [differences]) of every form over the edge values."""
    return check_forms(cc, WIDTH, FORMS + (BMI2 if has_bmi2 else []), VALUES, jobs)
