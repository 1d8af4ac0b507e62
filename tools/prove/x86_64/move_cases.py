# SPDX-License-Identifier: MIT
"""Holds the prover's x86-64 moves against this CPU: SSE's register and
memory moves (SSE3's movddup where the CPU has it), its logic, the GPR
loads and stores of the stack, push, pop and leave, stmxcsr, and their
VEX forms where the CPU runs AVX, over edge
values of rax, xmm0, xmm1 and a 16-byte stack slot at rsp (rbp pointing
at it); rax, both registers, the slot, the word below it, rsp's change and
rbp must agree bit for bit. A bit the model leaves free (stmxcsr's flags,
a word never written) is not compared."""
import itertools
import tempfile

import capstone
import z3

import assembled
import symbolic
from x86_64 import fp_model as sse
from x86_64 import ops
from x86_64 import state as cpu

SLOT = "[rsp]"
FORMS = (
    ["movd xmm0, eax", "movd eax, xmm1", "movq xmm0, rax", "movq rax, xmm1", "movq xmm0, xmm1",
     "movss xmm0, xmm1", "movsd xmm0, xmm1"]
    + [f"{m} xmm0, xmm1" for m in sorted(cpu.SSE_MOVES)]
    + [f"{m} xmm0, xmm1" for m in sorted(cpu.SSE_LOGIC)]
    + [f"{m} xmm0, xmmword ptr {SLOT}" for m in ("xorps", "andpd", "por")]
    + [f"movss xmm0, dword ptr {SLOT}", f"movsd xmm0, qword ptr {SLOT}", f"movd xmm0, dword ptr {SLOT}",
       f"movq xmm0, qword ptr {SLOT}", f"movss dword ptr {SLOT}, xmm1", f"movsd qword ptr {SLOT}, xmm1",
       f"movd dword ptr {SLOT}, xmm1", f"movq qword ptr {SLOT}, xmm1", f"movaps xmm0, xmmword ptr {SLOT}",
       f"movaps xmmword ptr {SLOT}, xmm1", f"movups xmmword ptr {SLOT}, xmm1",
       f"mov qword ptr {SLOT}, rax", f"mov dword ptr {SLOT}, eax", f"mov word ptr {SLOT}, ax",
       f"mov byte ptr {SLOT}, al", f"mov rax, qword ptr {SLOT}", f"mov eax, dword ptr {SLOT}",
       f"movzx eax, byte ptr {SLOT}", f"movzx eax, word ptr {SLOT}", f"stmxcsr dword ptr {SLOT}",
       "push rax", "pop rax", "push qword ptr [rsp + 8]", "leave"])
SSE3 = ["movddup xmm0, xmm1", f"movddup xmm0, qword ptr {SLOT}"]
VEX = ["vmovss xmm0, xmm0, xmm1", "vmovss xmm0, xmm1, xmm0", "vmovsd xmm0, xmm1, xmm1",
       "vmovsd xmm1, xmm0, xmm1", f"vmovss xmm0, dword ptr {SLOT}", f"vmovsd xmm0, qword ptr {SLOT}",
       f"vmovss dword ptr {SLOT}, xmm1", f"vmovsd qword ptr {SLOT}, xmm1", "vmovd xmm0, eax",
       "vmovq rax, xmm1", "vmovq xmm0, xmm1", "vmovaps xmm0, xmm1", "vmovapd xmm1, xmm0",
       "vxorps xmm0, xmm0, xmm1", "vandps xmm0, xmm1, xmm0", "vpxor xmm0, xmm1, xmm1",
       "vandnpd xmm0, xmm0, xmm1", f"vstmxcsr dword ptr {SLOT}", "vmovddup xmm1, xmm0",
       f"vmovddup xmm0, qword ptr {SLOT}"]
WIDE = [0, (1 << 128) - 1, 0x0123456789ABCDEF_FEDCBA9876543210, 0x80000000_7FF80000_00000001_3F800000]
RAX = [0xFFFFFFFFFFFFFFFF, 0x123456789ABCDEF0]
MXCSR = [0x1F80, 0x9FC0 | 0x3F, 0x7F80, 0x0000]


def _functions(forms):
    """One function a form: s[0..7] in, s[8..18] out; the slot, at rsp, is
    16-byte aligned, and r12 keeps rsp across the form."""
    def body(form):
        return ["push rbx", "push rbp", "push r12", "mov rbx, rdi", "sub rsp, 48", "mov rax, [rbx + 40]",
                "mov [rsp], rax", "mov rax, [rbx + 48]", "mov [rsp + 8], rax", "ldmxcsr [rbx + 56]",
                "movdqu xmm0, [rbx + 8]", "movdqu xmm1, [rbx + 24]", "mov rax, [rbx]", "mov rbp, rsp",
                "mov r12, rsp", form, "mov rcx, rsp", "sub rcx, r12", "mov [rbx + 128], rcx",
                "mov [rbx + 152], rbp", "mov rcx, rbp", "sub rcx, r12", "mov [rbx + 136], rcx",
                "mov rsp, r12", "mov rcx, [rsp - 8]", "mov [rbx + 144], rcx", "mov [rbx + 64], rax",
                "movdqu [rbx + 72], xmm0", "movdqu [rbx + 88], xmm1", "mov rcx, [rsp]",
                "mov [rbx + 104], rcx", "mov rcx, [rsp + 8]", "mov [rbx + 112], rcx",
                "stmxcsr [rbx + 120]", "mov dword ptr [rsp], 0x1f80", "ldmxcsr [rsp]", "add rsp, 48",
                "pop r12", "pop rbp", "pop rbx", "ret"]
    return [".intel_syntax noprefix"] + [body(form) for form in forms]


DRIVER = assembled.driver(8, 12, "", " s[15] &= 0xFFFFFFFF;")


_INSNS = []  # the decoded forms, for the workers (which fork with them)
_EXECUTOR = []  # one a worker


def _model(case):
    """The words after the form from its state (rax, xmm0 and xmm1 by halves,
    the slot, MXCSR), with the mask of the bits each defines."""
    index, (rax, x0l, x0h, x1l, x1h, ml, mh, mxcsr) = case
    insn = _INSNS[index]
    if not _EXECUTOR:
        _EXECUTOR.append(ops.Executor(None, "_vorn_sqrt"))
    ex = _EXECUTOR[0]
    ex.env = sse.Env.of_mxcsr(mxcsr)
    path = cpu.Path(0x1000)
    slot = cpu.STACK - 64
    path.regs["rsp"] = path.regs["rbp"] = z3.BitVecVal(slot, 64)
    path.regs["rax"] = z3.BitVecVal(rax, 64)
    path.xmm[0] = z3.BitVecVal(x0h << 64 | x0l, 128)
    path.xmm[1] = z3.BitVecVal(x1h << 64 | x1l, 128)
    path.write_memory(slot, z3.BitVecVal(mh << 64 | ml, 128))
    [(after, _)] = ex.step(path, insn)
    terms = [after.regs["rax"], z3.Extract(63, 0, after.xmm[0]), z3.Extract(127, 64, after.xmm[0]),
             z3.Extract(63, 0, after.xmm[1]), z3.Extract(127, 64, after.xmm[1]),
             after.read_memory(slot, 64), after.read_memory(slot + 8, 64)]
    every = (1 << 64) - 1
    moved = (z3.simplify(after.regs["rsp"]).as_long() - slot) & every
    # rbp as an offset from the slot where it points into the frame, else its value
    rbp = z3.simplify(after.regs["rbp"])
    kept = z3.is_bv_value(rbp) and rbp.as_long() == slot
    return ([symbolic.defined(t) for t in terms]
            + [(mxcsr, 0xFFFFFFFF), (moved, every), (0, every if kept else 0),
               symbolic.defined(after.read_memory(slot - 8, 64)), (0, 0) if kept else symbolic.defined(rbp)])


def check(cc, has_sse3, has_avx):
    """(cases, [differences]) of every form over the edge values."""
    forms = FORMS + (SSE3 if has_sse3 else []) + (VEX if has_avx else [])
    with tempfile.TemporaryDirectory() as work:
        exe = assembled.probe(work, cc, "move_probe", _functions(forms), DRIVER)
        insns = assembled.decoded(work, cc, ".intel_syntax noprefix", forms,
                                  capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_64))
        table = []
        for i, form in enumerate(forms):
            settings = MXCSR if "stmxcsr" in form else MXCSR[:1]
            for x0, x1, rax, slot, mxcsr in itertools.product(WIDE, WIDE[1:], RAX, WIDE[2:], settings):
                table.append((i, (rax, x0 & (1 << 64) - 1, x0 >> 64, x1 & (1 << 64) - 1, x1 >> 64,
                                  slot & (1 << 64) - 1, slot >> 64, mxcsr)))
        _INSNS[:] = insns
        names = ["rax", "xmm0 low", "xmm0 high", "xmm1 low", "xmm1 high", "slot low", "slot high",
                 "mxcsr", "rsp's change", "rbp's offset", "the word below the slot", "rbp"]
        return assembled.compared([], exe, table, forms, _model, names, side="hardware")
