# SPDX-License-Identifier: MIT
"""Holds the prover's i686 integer instructions against this CPU, natively
(32-bit code runs on an x86-64 Linux): x86-64's forms at 32 bits and less,
and the double shifts i686's code has, by a count and by cl, over edge
values of eax and ecx and either carry; eax, ecx and each flag the model
defines must agree. Then push, pop and leave, and fnstcw in each control
word."""
import itertools
import subprocess
import tempfile

import capstone
import z3

import assembled
import symbolic
from i686 import fp_model as x87
from i686 import ops
from i686 import state as cpu
from x86_64 import int_cases as x64

FORMS = ([f for f in x64.FORMS if not any(r in f for r in ("rax", "rcx", "movabs", "movsxd"))]
         + [f"{m} eax, ecx, {n}" for m in ("shld", "shrd") for n in ("1", "3", "23", "29", "31", "cl")])
VALUES = [0, 1, 0x7F, 0x80, 0xFF, 0x8000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x1F, 0x20, 0x3F,
          0x12345678]
FLAG_BITS = x64.FLAG_BITS


WIDTH = x64.Width(32, ops, cpu, "e", "mov ebx, [esp + 8]", FLAG_BITS, capstone.CS_MODE_32, "i686_int_probe",
                  "d", ".long", ["-static"])


STACK_FORMS = ["push eax", "push ecx", "pop ecx", "pop eax", "push dword ptr [esp + 4]", "leave"]


def _stack_functions(forms):
    """One function a form, cdecl: s[0..3] eax, ecx and the slot's two words
    in; s[4..9] eax, ecx, the slot, the word below it, esp's change out. The
    slot lies at esp, ebp pointing at it; edi keeps esp across the form."""
    def body(form):
        return ["push ebx", "push ebp", "push edi", "mov ebx, [esp + 16]", "sub esp, 16",
                "mov eax, [ebx + 8]", "mov [esp], eax", "mov eax, [ebx + 12]", "mov [esp + 4], eax",
                "mov eax, [ebx]", "mov ecx, [ebx + 4]", "mov ebp, esp", "mov edi, esp", form,
                "mov edx, esp", "sub edx, edi", "mov [ebx + 36], edx", "mov esp, edi",
                "mov [ebx + 16], eax", "mov [ebx + 20], ecx", "mov edx, [esp]", "mov [ebx + 24], edx",
                "mov edx, [esp + 4]", "mov [ebx + 28], edx", "mov edx, [esp - 4]", "mov [ebx + 32], edx",
                "add esp, 16", "pop edi", "pop ebp", "pop ebx", "ret"]
    return [".intel_syntax noprefix"] + [body(form) for form in forms]


STACK_DRIVER = assembled.driver(4, 6, bits=32)
_STACK_INSNS = []  # the decoded stack forms, for the workers (which fork with them)


def _stack_model(args):
    """The words after a stack form, with the mask of the bits each defines;
    ebp's after leave as an offset from the slot where it points there."""
    index, (eax, ecx, low, high) = args
    insn = _STACK_INSNS[index]
    ex = ops.Executor(None, "_vorn_sqrt")
    path = cpu.Path(0x1000)
    slot = cpu.STACK - 64
    path.regs["rsp"] = path.regs["rbp"] = z3.BitVecVal(slot, 64)
    path.regs["rax"], path.regs["rcx"] = z3.BitVecVal(eax, 64), z3.BitVecVal(ecx, 64)
    path.write_memory(slot, z3.BitVecVal(high << 32 | low, 64))
    [(after, _)] = ex.step(path, insn)
    every = 0xFFFFFFFF
    terms = [z3.Extract(31, 0, after.regs["rax"]), z3.Extract(31, 0, after.regs["rcx"]),
             after.read_memory(slot, 32), after.read_memory(slot + 4, 32), after.read_memory(slot - 4, 32)]
    moved = (z3.simplify(after.regs["rsp"]).as_long() - slot) & every
    return [symbolic.defined(t) for t in terms] + [(moved, every)]


def check_stack(cc):
    """(cases, [differences]) of push, pop and leave at 4 bytes."""
    with tempfile.TemporaryDirectory() as work:
        exe = assembled.probe(work, cc, "i686_stack_probe", _stack_functions(STACK_FORMS), STACK_DRIVER,
                              ["-static"], ".long")
        insns = assembled.decoded(work, cc, ".intel_syntax noprefix", STACK_FORMS,
                                  capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_32))
        table = [(i, state) for i in range(len(STACK_FORMS))
                 for state in itertools.product(VALUES[::4], VALUES[1::4], VALUES[::3], VALUES[2::5])]
        _STACK_INSNS[:] = insns
        names = ["eax", "ecx", "slot low", "slot high", "the word below the slot", "esp's change"]
        return assembled.compared([], exe, table, STACK_FORMS, _stack_model, names, side="hardware")


def check(cc, jobs=None):
    """(cases, [differences]) of every form over the edge values."""
    return x64.check_forms(cc, WIDTH, FORMS, VALUES, jobs)


CONTROL_FORMS = ["fnstcw word ptr [esp]"]
# masks all set, none, and each unmasked alone; then the bits the model leaves free
CONTROL_MASKS = [0x3F, 0x00, 0x3E, 0x3D, 0x3B, 0x37, 0x2F, 0x1F]
CONTROL_OTHER = [0x0000, 0x0040, 0x1000, 0xF0C0]


def _control_functions(forms):
    """One function a form, cdecl: s[0] the control word loaded, s[1] the
    stack slot's word before; s[2] the slot's word after."""
    def body(form):
        return ["push ebx", "mov ebx, [esp + 8]", "sub esp, 16", "mov eax, [ebx + 4]", "mov [esp], eax",
                "fninit", "fldcw word ptr [ebx]", form, "fninit", "mov eax, [esp]", "mov [ebx + 8], eax",
                "add esp, 16", "pop ebx", "ret"]
    return [".intel_syntax noprefix"] + [body(form) for form in forms]


def _control_model(insn, cw, before):
    """The slot's word after the form, with the mask of the bits it defines."""
    ex = ops.Executor(None, "_vorn_sqrt")
    ex.env = x87.Env.of_cw(cw)
    path = cpu.Path(0x1000)
    slot = cpu.STACK - 64
    path.regs["rsp"] = z3.BitVecVal(slot, 64)
    path.write_memory(slot, z3.BitVecVal(before, 32))
    [(after, _)] = ex.step(path, insn)
    return symbolic.defined(after.read_memory(slot, 32))


def check_control(cc):
    """(cases, [differences]) of fnstcw in every rounding and precision
    control, the masks and the free bits as above, over two slot words."""
    driver = assembled.driver(2, 1, bits=32)
    with tempfile.TemporaryDirectory() as work:
        exe = assembled.probe(work, cc, "i686_control_probe", _control_functions(CONTROL_FORMS), driver,
                              ["-static"], ".long")
        insns = assembled.decoded(work, cc, ".intel_syntax noprefix", CONTROL_FORMS,
                                  capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_32))
        words = [rc << 10 | pc << 8 | masks | other for rc, pc, masks, other in
                 itertools.product(range(4), range(4), CONTROL_MASKS, CONTROL_OTHER)]
        table = [(i, cw, before) for i in range(len(CONTROL_FORMS)) for cw in words
                 for before in (0, 0xFFFFFFFF)]
        text = "".join(f"{i} {cw:x} {before:x}\n" for i, cw, before in table)
        run = subprocess.run([exe], input=text, capture_output=True, text=True, check=True)
    lines = run.stdout.splitlines()
    if len(lines) != len(table):
        return len(table), [f"the probe answered {len(lines)} of {len(table)} cases"]
    wrong = []
    for (i, cw, before), line in zip(table, lines):
        got = int(line, 16)
        want, mask = _control_model(insns[i], cw, before)
        if (got ^ want) & mask:
            wrong.append(f"{CONTROL_FORMS[i]} control={cw:#06x} slot={before:#x}: hardware {got:#x} "
                         f"model {want:#x} (bits {mask:#x})")
    return len(table), wrong
