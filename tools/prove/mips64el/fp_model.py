# SPDX-License-Identifier: MIT
"""The MIPS64 floating-point instructions gl_sqrt runs, for their bits, as
solver terms over a free FCSR (RM, FS), from the MIPS64 manual (volume II)
with the legacy NaNs Debian's mips64el has, as qemu runs them (-cpu
MIPS64R2-generic, whose FCSR holds a rounding mode): results rounded in
RM; a NaN result is the default NaN (7fbfffff, 7ff7ffffffffffff); FS
flushes a result tiny before rounding to zero of its sign, and no operand.
The flags are not modelled: under qemu they read inexact after every
operation, so nothing could hold them. No trap is taken: qemu fires none.
`cases.py` holds it against the target (qemu here)."""
import z3

import ieee

F32, F64 = ieee.F32, ieee.F64
DEFAULT32, DEFAULT64 = 0x7FBFFFFF, 0x7FF7FFFFFFFFFFFF
ENABLES = 0x00000F80
ASSUMED = ("FCSR's enables are zero (qemu takes no trap); the flags are not proven (qemu reads them "
           "inexact after every operation)")
# Deliberately wrong rules, for showing that the model check fails.
RULES = {"fs-ignored", "flush-after-rounding", "nan-payload-kept"}
flipped = set()


class Env:
    def __init__(self, rm, fs):
        self.rm_bits, self.fs = rm, fs

    @staticmethod
    def of_fcsr(word):
        return Env(z3.BitVecVal(word & 3, 2), z3.BoolVal(bool(word >> 24 & 1)))

    def rm(self):
        m = self.rm_bits
        return z3.If(m == 0, z3.RNE(), z3.If(m == 1, z3.RTZ(), z3.If(m == 2, z3.RTP(), z3.RTN())))


def assumed(fcsr):
    return fcsr & ENABLES == 0


def _round(env, exact, sort, min_normal):
    rounded = z3.fpFPToFP(env.rm(), exact, sort)
    judged = rounded if "flush-after-rounding" in flipped else exact
    tiny = z3.And(z3.Not(z3.fpIsZero(judged)),
                  z3.fpLT(z3.fpAbs(judged), z3.fpFPToFP(z3.RNE(), z3.FPVal(min_normal, F64), judged.sort())))
    flushed = z3.And(env.fs, tiny) if "fs-ignored" not in flipped else z3.BoolVal(False)
    zero = z3.If(z3.fpIsNegative(exact), z3.fpMinusZero(sort), z3.fpPlusZero(sort))
    return z3.fpToIEEEBV(z3.If(flushed, zero, rounded))


def cvt_s_d(env, d):
    """cvt.s.d: the float of a double in RM."""
    nan = z3.BitVecVal(DEFAULT32, 32) if "nan-payload-kept" not in flipped else \
        z3.Concat(z3.Extract(63, 63, d), z3.BitVecVal(0xFF, 8), z3.Extract(51, 29, d))
    return z3.If(ieee.is_nan(d, 11), nan, _round(env, z3.fpBVToFP(d, F64), F32, 2.0 ** -126))


def cvt_d_s(env, x):
    """cvt.d.s: the double of a float, exact."""
    exact = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(x, F32), F64))
    nan = z3.BitVecVal(DEFAULT64, 64) if "nan-payload-kept" not in flipped else \
        z3.Concat(z3.Extract(31, 31, x), z3.BitVecVal(0x7FF, 11), z3.Extract(22, 0, x), z3.BitVecVal(0, 29))
    return z3.If(ieee.is_nan(x, 8), nan, exact)


def cvt_d_w(env, n):
    """cvt.d.w: a word's double, exact."""
    return z3.fpToIEEEBV(z3.fpSignedToFP(z3.RNE(), n, F64))


def mul_d(env, a, b):
    fa, fb = z3.fpBVToFP(a, F64), z3.fpBVToFP(b, F64)
    wide = z3.FPSort(13, 107)
    exact = z3.fpMul(z3.RNE(), z3.fpFPToFP(z3.RNE(), fa, wide), z3.fpFPToFP(z3.RNE(), fb, wide))
    nan = z3.Or(ieee.is_nan(a, 11), ieee.is_nan(b, 11),
                z3.And(z3.fpIsInf(fa), z3.fpIsZero(fb)), z3.And(z3.fpIsZero(fa), z3.fpIsInf(fb)))
    return z3.If(nan, z3.BitVecVal(DEFAULT64, 64), _round(env, exact, F64, 2.0 ** -1022))


def c_eq_s(a, b):
    """c.eq.s: whether equal (a NaN equals nothing)."""
    return z3.fpEQ(z3.fpBVToFP(a, F32), z3.fpBVToFP(b, F32))
