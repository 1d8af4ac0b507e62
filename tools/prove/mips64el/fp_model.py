# SPDX-License-Identifier: MIT
"""The MIPS64 floating-point instructions gl_sqrt runs, for their bits, as
solver terms over a free FCSR (RM, FS), from the MIPS64 manual (volumes I
and II) with the legacy NaNs Debian's mips64el has: results rounded in RM.
What the manual leaves to the implementation is a free choice, fresh at
each operation, that a proof covers: whether FS flushes each subnormal
operand to zero of its sign; whether it flushes a result tiny before
rounding but not after (one tiny after rounding it flushes); whether a
flushed result is zero or the smallest normal, of its sign; and which NaN
a NaN result is. qemu (-cpu MIPS64R2-generic, whose FCSR holds a rounding
mode) takes one choice of each (QEMU below): no operand flushed, a result
tiny before rounding flushed to zero, the default NaN (7fbfffff,
7ff7ffffffffffff). The flags are not modelled: under qemu they read
inexact after every operation, so nothing could hold them. No trap is
taken: qemu fires none. `cases.py` holds it against the target."""
import z3

import ieee
import symbolic

F32, F64 = ieee.F32, ieee.F64
DEFAULT32, DEFAULT64 = 0x7FBFFFFF, 0x7FF7FFFFFFFFFFFF
ENABLES = 0x00000F80
ASSUMED = ("FCSR's enables are zero (qemu takes no trap); its implementation bits (22, 21) change no "
           "result; the flags are not proven (qemu reads them inexact after every operation)")
# Deliberately wrong rules, for showing that the model check fails.
RULES = {"fs-ignored", "flush-after-rounding", "nan-payload-kept"}
flipped = set()
# Each choice the manual leaves open, what it is, and qemu's: the one a
# replay under qemu can show.
OPERAND = "FS flushed a subnormal operand"
BEFORE = "FS kept a result tiny before rounding alone"
MIN_NORMAL = "FS flushed a result to the smallest normal"
NAN = "a NaN result other than the default NaN"
CHOICES = (OPERAND, BEFORE, MIN_NORMAL, NAN)


class Env:
    """RM and FS; with QEMU set, each choice qemu's (the model check's
    model, a search for what qemu can replay), else each a fresh term;
    `taken` gathers (choice, where it is not qemu's) as they are made."""

    def __init__(self, rm, fs, qemu=False):
        self.rm_bits, self.fs, self.qemu, self.taken, self.chosen = rm, fs, qemu, [], []

    @staticmethod
    def of_fcsr(word, qemu=False):
        return Env(z3.BitVecVal(word & 3, 2), z3.BoolVal(bool(word >> 24 & 1)), qemu)

    def rm(self):
        m = self.rm_bits
        return z3.If(m == 0, z3.RNE(), z3.If(m == 1, z3.RTZ(), z3.If(m == 2, z3.RTP(), z3.RTN())))

    def choose(self, what, where):
        """A Boolean the manual leaves open where WHERE holds: false is qemu's."""
        if self.qemu:
            return z3.BoolVal(False)
        chosen = symbolic.fresh_bool("choice")
        self.taken.append((what, z3.And(where, chosen)))
        self.chosen.append((chosen, where))
        return chosen

    def nan(self, width, default, where):
        """A NaN result where WHERE holds: any NaN, the default one qemu's."""
        if self.qemu:
            return z3.BitVecVal(default, width)
        bits = symbolic.fresh("nan", width)
        nan = ieee.is_nan(bits, 8 if width == 32 else 11)
        self.taken.append((NAN, z3.And(where, nan, bits != default)))
        return z3.If(nan, bits, z3.BitVecVal(default, width))


def assumed(fcsr):
    return fcsr & ENABLES == 0


def _operand(env, bits, ebits):
    """An operand as the operation reads it: a subnormal one may be zero of its sign under FS."""
    subnormal = ieee.kind(bits, ebits)[0]
    flush = z3.And(env.fs, subnormal, env.choose(OPERAND, z3.And(env.fs, subnormal)))
    sign = z3.Extract(bits.size() - 1, bits.size() - 1, bits)
    return z3.If(flush, z3.Concat(sign, z3.BitVecVal(0, bits.size() - 1)), bits)


def _round(env, exact, sort, min_normal):
    rounded = z3.fpFPToFP(env.rm(), exact, sort)
    smallest = z3.fpFPToFP(z3.RNE(), z3.FPVal(min_normal, F64), sort)
    wide = z3.fpFPToFP(z3.RNE(), z3.FPVal(min_normal, F64), exact.sort())
    below = lambda v, m: z3.And(z3.Not(z3.fpIsZero(v)), z3.fpLT(z3.fpAbs(v), m))  # noqa: E731
    before, after = below(exact, wide), below(rounded, smallest)
    if "flush-after-rounding" in flipped:
        tiny = after
    else:  # tiny after rounding flushed; before rounding alone, a choice
        kept = env.choose(BEFORE, z3.And(env.fs, before, z3.Not(after)))
        tiny = z3.And(before, z3.Or(after, z3.Not(kept)))
    flushed = z3.And(env.fs, tiny) if "fs-ignored" not in flipped else z3.BoolVal(False)
    negative = z3.fpIsNegative(exact)
    normal = env.choose(MIN_NORMAL, flushed)
    zero = z3.If(negative, z3.fpMinusZero(sort), z3.fpPlusZero(sort))
    least = z3.If(negative, z3.fpNeg(smallest), smallest)
    return z3.fpToIEEEBV(z3.If(flushed, z3.If(normal, least, zero), rounded))


def cvt_s_d(env, d):
    """cvt.s.d: the float of a double in RM."""
    nan = env.nan(32, DEFAULT32, ieee.is_nan(d, 11)) if "nan-payload-kept" not in flipped else \
        z3.Concat(z3.Extract(63, 63, d), z3.BitVecVal(0xFF, 8), z3.Extract(51, 29, d))
    read = z3.fpBVToFP(_operand(env, d, 11), F64)
    return z3.If(ieee.is_nan(d, 11), nan, _round(env, read, F32, 2.0 ** -126))


def cvt_d_s(env, x):
    """cvt.d.s: the double of a float, exact."""
    exact = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(_operand(env, x, 8), F32), F64))
    nan = env.nan(64, DEFAULT64, ieee.is_nan(x, 8)) if "nan-payload-kept" not in flipped else \
        z3.Concat(z3.Extract(31, 31, x), z3.BitVecVal(0x7FF, 11), z3.Extract(22, 0, x), z3.BitVecVal(0, 29))
    return z3.If(ieee.is_nan(x, 8), nan, exact)


def cvt_d_w(env, n):
    """cvt.d.w: a word's double, exact."""
    return z3.fpToIEEEBV(z3.fpSignedToFP(z3.RNE(), n, F64))


def mul_d(env, a, b):
    fa, fb = z3.fpBVToFP(_operand(env, a, 11), F64), z3.fpBVToFP(_operand(env, b, 11), F64)
    wide = z3.FPSort(13, 107)
    exact = z3.fpMul(z3.RNE(), z3.fpFPToFP(z3.RNE(), fa, wide), z3.fpFPToFP(z3.RNE(), fb, wide))
    nan = z3.Or(ieee.is_nan(a, 11), ieee.is_nan(b, 11),
                z3.And(z3.fpIsInf(fa), z3.fpIsZero(fb)), z3.And(z3.fpIsZero(fa), z3.fpIsInf(fb)))
    return z3.If(nan, env.nan(64, DEFAULT64, nan), _round(env, exact, F64, 2.0 ** -1022))


def c_eq_s(env, a, b):
    """c.eq.s: whether equal (a NaN equals nothing)."""
    return z3.fpEQ(z3.fpBVToFP(_operand(env, a, 8), F32), z3.fpBVToFP(_operand(env, b, 8), F32))


def unlike_qemu(model, taken):
    """The choices of TAKEN (choice, where it is not qemu's) that MODEL makes otherwise than qemu."""
    return sorted({what for what, where in taken if z3.is_true(model.eval(where, model_completion=True))})
