# SPDX-License-Identifier: MIT
"""The RV64 F and D instructions gl_sqrt runs, for their bits and fflags,
as solver terms over a free frm, from the RISC-V instruction set
manual (volume I): a NaN result is the canonical NaN, a signaling operand
raises NV; tininess is judged after rounding; nothing flushes; a float in
a 64-bit register must be NaN-boxed (its upper half all ones), else it
reads as the canonical NaN. No trap is taken: RISC-V has none. `cases.py`
holds it against the target (qemu here)."""
import z3

import ieee

F32, F64 = ieee.F32, ieee.F64
ASSUMED = "frm holds a rounding mode (0-4: 5-7 make every dynamic-rounding instruction illegal)"
# Deliberately wrong rules, for showing that the model check fails.
RULES = {"tininess-before-rounding", "nan-payload-kept", "boxing-ignored"}
flipped = set()
NV, DZ, OF, UF, NX = 0x10, 0x08, 0x04, 0x02, 0x01
CANONICAL32, CANONICAL64 = 0x7FC00000, 0x7FF8000000000000


class Env:
    def __init__(self, frm):
        self.frm = frm

    @staticmethod
    def of_frm(value):
        return Env(z3.BitVecVal(value, 3))

    def rm(self, static=7):
        """The rounding mode of an instruction's rm field: frm's where dynamic."""
        if static != 7:
            return [z3.RNE(), z3.RTZ(), z3.RTN(), z3.RTP(), z3.RNA()][static]
        f = self.frm
        return z3.If(f == 0, z3.RNE(), z3.If(f == 1, z3.RTZ(), z3.If(f == 2, z3.RTN(),
                     z3.If(f == 3, z3.RTP(), z3.RNA()))))


def _flag(condition, bit):
    return z3.If(condition, z3.BitVecVal(bit, 5), z3.BitVecVal(0, 5))


def unbox(reg):
    """The float a 64-bit register holds: its low half where NaN-boxed,
    else the canonical NaN."""
    boxed = z3.Extract(63, 32, reg) == 0xFFFFFFFF
    if "boxing-ignored" in flipped:
        boxed = z3.BoolVal(True)
    return z3.If(boxed, z3.Extract(31, 0, reg), z3.BitVecVal(CANONICAL32, 32))


def box(value):
    return z3.Concat(z3.BitVecVal(0xFFFFFFFF, 32), value)


def _snan(bits, ebits):
    return ieee.kind(bits, ebits)[2]


def _nan(bits, ebits, canonical):
    """The canonical NaN, or under the wrong rule the operand's own, quieted."""
    if "nan-payload-kept" in flipped:
        return ieee.quiet(bits, ebits) if bits.size() == canonical.size() else canonical
    return canonical


def _round(exact, sort, rm, min_normal):
    """IEEE rounding with the flags, tininess after rounding."""
    rounded = z3.fpFPToFP(rm, exact, sort)
    inexact = z3.Not(z3.fpEQ(z3.fpFPToFP(z3.RNE(), rounded, exact.sort()), exact))
    # the exponent unbounded: wide enough for every exact value it is given
    unbounded = z3.FPSort(max(sort.ebits(), exact.sort().ebits()) + 2, sort.sbits())
    judged = exact if "tininess-before-rounding" in flipped else z3.fpFPToFP(rm, exact, unbounded)
    tiny = z3.And(z3.Not(z3.fpIsZero(judged)),
                  z3.fpLT(z3.fpAbs(judged), z3.fpFPToFP(z3.RNE(), z3.FPVal(min_normal, F64), judged.sort())))
    largest = z3.fpFPToFP(z3.RNE(), _largest(sort), unbounded)
    overflow = z3.And(z3.Not(z3.fpIsInf(exact)),
                      z3.fpGT(z3.fpAbs(z3.fpFPToFP(rm, exact, unbounded)), largest))
    flags = _flag(z3.And(tiny, inexact), UF) | _flag(inexact, NX) | _flag(overflow, OF)
    return z3.fpToIEEEBV(rounded), flags


def _largest(sort):
    ebits, sbits = sort.ebits(), sort.sbits()
    return z3.fpBVToFP(z3.BitVecVal(((1 << ebits) - 2) << (sbits - 1) | ((1 << (sbits - 1)) - 1),
                                    ebits + sbits), sort)


def fcvt_d_s(env, reg):
    """fcvt.d.s: the double of the float a register holds, exact."""
    x = unbox(reg)
    nan = ieee.is_nan(x, 8)
    exact = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(x, F32), F64))
    wide = z3.Concat(z3.Extract(31, 31, x), z3.BitVecVal(0x7FF, 11), z3.BitVecVal(1, 1),
                     z3.Extract(21, 0, x), z3.BitVecVal(0, 29))  # the wrong rule's
    nan_bits = wide if "nan-payload-kept" in flipped else z3.BitVecVal(CANONICAL64, 64)
    return z3.If(nan, nan_bits, exact), _flag(_snan(x, 8), NV)


def fcvt_s_d(env, d, static=7):
    """fcvt.s.d: the float, boxed, and the flags."""
    nan = ieee.is_nan(d, 11)
    rounded, flags = _round(z3.fpBVToFP(d, F64), F32, env.rm(static), 2.0 ** -126)
    narrow = z3.Concat(z3.Extract(63, 63, d), z3.BitVecVal(0x1FF, 9), z3.Extract(50, 29, d))
    nan_bits = narrow if "nan-payload-kept" in flipped else z3.BitVecVal(CANONICAL32, 32)
    return box(z3.If(nan, nan_bits, rounded)), z3.If(nan, _flag(_snan(d, 11), NV), flags)


def fcvt_d_w(env, n):
    """fcvt.d.w: the low word of N as a signed integer, exact."""
    return z3.fpToIEEEBV(z3.fpSignedToFP(z3.RNE(), z3.Extract(31, 0, n), F64)), z3.BitVecVal(0, 5)


def fmul_d(env, a, b, static=7):
    fa, fb = z3.fpBVToFP(a, F64), z3.fpBVToFP(b, F64)
    nan = z3.Or(ieee.is_nan(a, 11), ieee.is_nan(b, 11))
    inf_zero = z3.Or(z3.And(z3.fpIsInf(fa), z3.fpIsZero(fb)), z3.And(z3.fpIsZero(fa), z3.fpIsInf(fb)))
    wide = z3.FPSort(13, 107)
    exact = z3.fpMul(z3.RNE(), z3.fpFPToFP(z3.RNE(), fa, wide), z3.fpFPToFP(z3.RNE(), fb, wide))
    rounded, flags = _round(exact, F64, env.rm(static), 2.0 ** -1022)
    canonical = z3.BitVecVal(CANONICAL64, 64)
    signaling = z3.Or(_snan(a, 11), _snan(b, 11))
    return (z3.If(z3.Or(nan, inf_zero), canonical, rounded),
            z3.If(nan, _flag(signaling, NV), z3.If(inf_zero, z3.BitVecVal(NV, 5), flags)))


def feq_s(env, a_reg, b_reg):
    """feq.s: 1 where equal; NV for a signaling operand alone."""
    a, b = unbox(a_reg), unbox(b_reg)
    equal = z3.fpEQ(z3.fpBVToFP(a, F32), z3.fpBVToFP(b, F32))
    return (z3.If(equal, z3.BitVecVal(1, 64), z3.BitVecVal(0, 64)),
            _flag(z3.Or(_snan(a, 8), _snan(b, 8)), NV))
