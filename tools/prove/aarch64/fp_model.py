# SPDX-License-Identifier: MIT
"""The AArch64 floating-point instructions gl_sqrt runs, for their bits
and FPSR's cumulative flags, as solver terms over a free FPCR (RMode, FZ,
DN), from the architecture manual's FPUnpack, FPRound and FPProcessNaN:
FZ flushes a subnormal operand (IDC) and a result tiny before rounding to
zero (UFC); DN gives the default NaN; otherwise a NaN result is the first
signaling, then the first quiet, operand's, quieted, and a signaling one
sets IOC. Each operation gives its bits, the flags it sets where nothing
traps, and the exceptions it signals (FPProcessException's): FZ's flush of
a result sets UFC and signals nothing; with UFE set an exact tiny result
signals underflow too. Trapped exception handling is the core's choice:
with it, the enables (IOE, DZE, OFE, UFE, IXE, IDE) are as written and a
signalled exception whose enable is set traps; without it, they read as
zero. NEP (FEAT_AFP's) is free: where set, a scalar result leaves the rest
of its register as the manual merges it, which state.py makes any bits.
Assumed, and named in the prover's output: FPCR.AH and FIZ are zero
(FEAT_AFP's alternate handling and input flushing, see the docs).
`cases.py` holds it against the target (qemu here)."""
import z3

import ieee

F32, F64 = ieee.F32, ieee.F64
ASSUMED = ("FPCR.AH and FIZ zero (FEAT_AFP's: a process starts with FPCR zero, and fenv.h names no way "
           "to set them)")
# Deliberately wrong rules, for showing that the model check fails.
RULES = {"fz-after-rounding", "dn-ignored", "idc-ignored", "ufc-exact"}
flipped = set()


# The trap enables, FPCR's and FPSCR's bits 8-15, each over its flag's place.
ENABLES = 0x9F


class Env:
    """RMode, FZ, DN and the enables as a byte (ENABLES' bits; zero where
    the core has no trapping)."""

    def __init__(self, rmode, fz, dn, enables=None):
        self.rmode, self.fz, self.dn = rmode, fz, dn
        self.enables = z3.BitVecVal(0, 8) if enables is None else enables

    @staticmethod
    def of_word(word):
        """The Env of a control register's term, FPCR's or FPSCR's."""
        return Env(z3.Extract(23, 22, word), z3.Extract(24, 24, word) == 1, z3.Extract(25, 25, word) == 1,
                   z3.Extract(15, 8, word) & ENABLES)

    @staticmethod
    def of_fpcr(word):
        return Env(z3.BitVecVal(word >> 22 & 3, 2), z3.BoolVal(bool(word >> 24 & 1)),
                   z3.BoolVal(bool(word >> 25 & 1)), z3.BitVecVal(word >> 8 & ENABLES, 8))

    def traps(self, signalled):
        """Whether an operation that signalled SIGNALLED traps (on a core with
        trapping; without, the enables are zero)."""
        return signalled & self.enables != 0

    def word(self):
        """FPCR as a 64-bit term: the bits this model reads, the rest zero."""
        bit = lambda b, n: z3.If(b, z3.BitVecVal(1 << n, 64), z3.BitVecVal(0, 64))
        return (z3.ZeroExt(62, self.rmode) << 22) | bit(self.fz, 24) | bit(self.dn, 25)

    def rm(self):  # RN, RP, RM, RZ
        return z3.If(self.rmode == 0, z3.RNE(), z3.If(self.rmode == 1, z3.RTP(),
                     z3.If(self.rmode == 2, z3.RTN(), z3.RTZ())))


# FPSR's cumulative flags, as its low byte.
IOC, DZC, OFC, UFC, IXC, IDC = 0x01, 0x02, 0x04, 0x08, 0x10, 0x80
FLAG_NAMES = [("IOC", IOC), ("DZC", DZC), ("OFC", OFC), ("UFC", UFC), ("IXC", IXC), ("IDC", IDC)]
# FPCR's rounding mode and one-bit settings, by name, where FPSCR has them too
MODES = ["to nearest", "upward", "downward", "toward zero"]
SETTINGS = [(24, "FZ"), (25, "DN")]


def rmode(word):
    return word >> 22 & 3


def _flag(condition, bit):
    return z3.If(condition, z3.BitVecVal(bit, 8), z3.BitVecVal(0, 8))


def _flush_in(env, bits, ebits):
    """An operand as FPUnpack reads it: a subnormal is zero under FZ, and
    sets IDC."""
    sub, _, _ = ieee.kind(bits, ebits)
    width = bits.size()
    flushed = z3.And(env.fz, sub)
    idc = z3.BitVecVal(0, 8) if "idc-ignored" in flipped else _flag(flushed, IDC)
    return z3.If(flushed, bits & z3.BitVecVal(1 << (width - 1), width), bits), idc


def _default_nan(width):
    if "dn-ignored" in flipped:
        return z3.BitVecVal(0x7FC00001 if width == 32 else 0x7FF8000000000001, width)
    return z3.BitVecVal(0x7FC00000 if width == 32 else 0x7FF8000000000000, width)


def _round(env, exact, sort, min_normal):
    """FPRound: the bits, the flags and the exceptions signalled. Tiny is
    judged before rounding: under FZ a tiny result is zero and sets UFC
    alone, signalling nothing; otherwise UFC where it is tiny and inexact
    (signalled where tiny, UFE set), OFC and IXC where it overflows, IXC
    where inexact."""
    judged = z3.fpFPToFP(env.rm(), exact, sort) if "fz-after-rounding" in flipped else exact
    tiny = z3.And(z3.Not(z3.fpIsZero(exact)), z3.Not(z3.fpIsInf(exact)),
                  z3.fpLT(z3.fpAbs(judged), z3.FPVal(min_normal, judged.sort())))
    zero = z3.If(z3.fpIsNegative(exact), z3.fpMinusZero(sort), z3.fpPlusZero(sort))
    rounded = z3.fpFPToFP(env.rm(), exact, sort)
    inexact = z3.Not(z3.fpEQ(z3.fpFPToFP(z3.RNE(), rounded, exact.sort()), exact))
    unbounded = z3.FPSort(sort.ebits() + 2, sort.sbits())
    largest = z3.fpFPToFP(z3.RNE(), _largest(sort), unbounded)
    overflow = z3.And(z3.Not(z3.fpIsInf(exact)),
                      z3.fpGT(z3.fpAbs(z3.fpFPToFP(env.rm(), exact, unbounded)), largest))
    flush = z3.And(env.fz, tiny)
    underflow = tiny if "ufc-exact" in flipped else z3.And(tiny, inexact)
    raised = _flag(underflow, UFC) | _flag(inexact, IXC) | _flag(overflow, OFC)
    flags = z3.If(flush, z3.BitVecVal(UFC, 8), raised)
    ufe = z3.Extract(3, 3, env.enables) == 1
    signalled = z3.If(flush, z3.BitVecVal(0, 8), raised | _flag(z3.And(tiny, ufe), UFC))
    return z3.fpToIEEEBV(z3.If(flush, zero, rounded)), flags, signalled


def _largest(sort):
    """The largest finite value of SORT."""
    ebits, sbits = sort.ebits(), sort.sbits()
    exponent, fraction = (1 << ebits) - 2, (1 << (sbits - 1)) - 1
    return z3.fpBVToFP(z3.BitVecVal(exponent << (sbits - 1) | fraction, ebits + sbits), sort)


def _snan(bits, ebits):
    _, _, snan = ieee.kind(bits, ebits)
    return _flag(snan, IOC)


def fcvt_widen(env, x):
    """fcvt d, s: the bits, the flags and the exceptions signalled."""
    x, idc = _flush_in(env, x, 8)
    _, nan, _ = ieee.kind(x, 8)
    sign, _, mant = ieee.fields(x, 8)
    quiet = z3.Concat(sign, z3.BitVecVal(0x7FF, 11), z3.BitVecVal(1, 1),
                      z3.Extract(21, 0, mant), z3.BitVecVal(0, 29))
    exact = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(x, F32), F64))
    flags = idc | _snan(x, 8)
    return z3.If(nan, z3.If(env.dn, _default_nan(64), quiet), exact), flags, flags


def fcvt_narrow(env, d):
    """fcvt s, d: the bits, the flags and the exceptions signalled."""
    d, idc = _flush_in(env, d, 11)
    _, nan, _ = ieee.kind(d, 11)
    sign, _, mant = ieee.fields(d, 11)
    quiet = z3.Concat(sign, z3.BitVecVal(0x1FF, 9), z3.Extract(50, 29, mant))
    rounded, flags, signalled = _round(env, z3.fpBVToFP(d, F64), F32, 2.0 ** -126)
    return (z3.If(nan, z3.If(env.dn, _default_nan(32), quiet), rounded),
            idc | z3.If(nan, _snan(d, 11), flags), idc | z3.If(nan, _snan(d, 11), signalled))


def scvtf(env, n):
    """scvtf d, w (exact): the bits, no flags, nothing signalled."""
    return z3.fpToIEEEBV(z3.fpSignedToFP(env.rm(), n, F64)), z3.BitVecVal(0, 8), z3.BitVecVal(0, 8)


def fmul(env, a, b):
    """fmul d, d, d: the bits, the flags and the exceptions signalled."""
    (a, idc_a), (b, idc_b) = _flush_in(env, a, 11), _flush_in(env, b, 11)
    _, nan_a, snan_a = ieee.kind(a, 11)
    _, nan_b, snan_b = ieee.kind(b, 11)
    fa, fb = z3.fpBVToFP(a, F64), z3.fpBVToFP(b, F64)
    wide = z3.FPSort(13, 107)
    exact = z3.fpMul(z3.RNE(), z3.fpFPToFP(z3.RNE(), fa, wide), z3.fpFPToFP(z3.RNE(), fb, wide))
    inf_zero = z3.Or(z3.And(z3.fpIsInf(fa), z3.fpIsZero(fb)), z3.And(z3.fpIsZero(fa), z3.fpIsInf(fb)))
    quiet = lambda v: ieee.quiet(v, 11)
    nan = z3.If(snan_a, quiet(a), z3.If(snan_b, quiet(b), z3.If(nan_a, a, quiet(b))))
    nan = z3.If(env.dn, _default_nan(64), nan)
    rounded, flags, signalled = _round(env, exact, F64, 2.0 ** -1022)
    bits = z3.If(z3.Or(nan_a, nan_b), nan, z3.If(inf_zero, _default_nan(64), rounded))
    special = lambda rest: z3.If(z3.Or(nan_a, nan_b), _flag(z3.Or(snan_a, snan_b), IOC),  # noqa: E731
                                 z3.If(inf_zero, z3.BitVecVal(IOC, 8), rest))
    return bits, idc_a | idc_b | special(flags), idc_a | idc_b | special(signalled)


def fcmp(env, a, b):
    """fcmp of two floats or two doubles: NZCV, and IOC for a signaling NaN
    (its flags are the exceptions it signals)."""
    ebits = 8 if a.size() == 32 else 11
    sort = F32 if ebits == 8 else F64
    (a, idc_a), (b, idc_b) = _flush_in(env, a, ebits), _flush_in(env, b, ebits)
    fa, fb = z3.fpBVToFP(a, sort), z3.fpBVToFP(b, sort)
    unordered = z3.Or(z3.fpIsNaN(fa), z3.fpIsNaN(fb))
    nzcv = lambda n, z, c, v: z3.BitVecVal(n << 3 | z << 2 | c << 1 | v, 4)
    result = z3.If(unordered, nzcv(0, 0, 1, 1), z3.If(z3.fpEQ(fa, fb), nzcv(0, 1, 1, 0),
                   z3.If(z3.fpLT(fa, fb), nzcv(1, 0, 0, 0), nzcv(0, 0, 1, 0))))
    flags = idc_a | idc_b | _snan(a, ebits) | _snan(b, ebits)
    return result, flags, flags
