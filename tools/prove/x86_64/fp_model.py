# SPDX-License-Identifier: MIT
"""The x86 SSE floating-point instructions gl_sqrt runs, as solver terms.

Each operation takes bit vectors and an environment (MXCSR's rounding
control, FTZ, DAZ and exception masks) and returns the result's bits and
the flags it raises, from the architecture manual: tininess after
rounding, DAZ before DE, no DE beside a NaN, FTZ only where underflow is masked, a NaN result
quiet with the first NaN operand's payload, a trap as the flags raised by
the instruction that traps (on OE or UE, PE as the rounding to the
precision alone). `cases.py` holds each rule against the
hardware; `RULES` lists the rules a check may flip to show that it fails.
"""
import z3

from ieee import F32, F64, fields, kind, quiet

FLAGS = ("IE", "DE", "ZE", "OE", "UE", "PE")  # MXCSR bits 0-5
PRE = ("IE", "DE")  # found before the arithmetic: a trap on them computes nothing

# Deliberately wrong rules, for showing that the model check fails.
RULES = {"tininess-before-rounding", "up-down-swapped", "daz-raises-de", "ftz-keeps-exact"}
flipped = set()


class Env:
    """One MXCSR setting; every field may be a free solver term."""

    def __init__(self, rc, ftz, daz, masks):
        self.rc, self.ftz, self.daz, self.masks = rc, ftz, daz, masks

    @staticmethod
    def free(name="mxcsr"):
        return Env(z3.BitVec(name + "_rc", 2), z3.Bool(name + "_ftz"), z3.Bool(name + "_daz"),
                   {f: z3.Bool(name + "_" + f + "_masked") for f in FLAGS})

    @staticmethod
    def of_mxcsr(word):
        return Env(z3.BitVecVal((word >> 13) & 3, 2), z3.BoolVal(bool(word & 0x8000)),
                   z3.BoolVal(bool(word & 0x40)),
                   {f: z3.BoolVal(bool(word >> (7 + i) & 1)) for i, f in enumerate(FLAGS)})

    def controls(self):
        """MXCSR's control bits as a 32-bit term: RC, FTZ, DAZ, the masks."""
        def bit(b, n):
            return z3.If(b, z3.BitVecVal(1 << n, 32), z3.BitVecVal(0, 32))
        word = z3.ZeroExt(30, self.rc) << 13 | bit(self.ftz, 15) | bit(self.daz, 6)
        for i, f in enumerate(FLAGS):
            word = word | bit(self.masks[f], 7 + i)
        return word

    def rm(self):
        down, up = (z3.RTP(), z3.RTN()) if "up-down-swapped" in flipped else (z3.RTN(), z3.RTP())
        return z3.If(self.rc == 0, z3.RNE(), z3.If(self.rc == 1, down,
                     z3.If(self.rc == 2, up, z3.RTZ())))


class Outcome:
    """What one instruction does: its result, the flags it raises, whether it traps."""

    def __init__(self, env, result, pre, post):
        self.result = result
        self.pre = {f: pre.get(f, z3.BoolVal(False)) for f in FLAGS}
        pre_trap = z3.Or([z3.And(self.pre[f], z3.Not(env.masks[f])) for f in PRE])
        # A trap on IE or DE comes before the arithmetic: no later flag.
        post = {f: z3.And(z3.Not(pre_trap), post.get(f, False))
                for f in FLAGS + ("PE_unbounded",)}
        # A trap on OE or UE reports PE as the result's rounding to the
        # precision alone, the exponent unbounded.
        result_trap = z3.Or([z3.And(post[f], z3.Not(env.masks[f])) for f in ("OE", "UE")])
        post["PE"] = z3.If(result_trap, post["PE_unbounded"], post["PE"])
        self.flags = {f: z3.Or(self.pre[f], post[f]) for f in FLAGS}
        self.trap = z3.Or([z3.And(self.flags[f], z3.Not(env.masks[f])) for f in FLAGS])


def _daz(env, bits, ebits):
    """The operand as read under DAZ, and whether it raises DE."""
    sub, _, _ = kind(bits, ebits)
    width = bits.size()
    signed_zero = bits & z3.BitVecVal(1 << (width - 1), width)
    de = sub if "daz-raises-de" in flipped else z3.And(sub, z3.Not(env.daz))
    return z3.If(z3.And(env.daz, sub), signed_zero, bits), de


def _finite(value):
    return z3.Not(z3.Or(z3.fpIsInf(value), z3.fpIsNaN(value)))


def _round(env, exact, sort, wide_sort, min_normal, max_finite):
    """exact rounded to sort in env: result, tiny, inexact, overflow (masked)."""
    rm = env.rm()
    rounded = z3.fpFPToFP(rm, exact, sort)
    unbounded = z3.fpFPToFP(rm, exact, wide_sort)  # the precision of sort, a wider range
    judged = exact if "tininess-before-rounding" in flipped else unbounded
    tiny = z3.And(z3.Not(z3.fpIsZero(exact)), _finite(exact),
                  z3.fpLT(z3.fpAbs(judged), z3.FPVal(min_normal, judged.sort())))
    overflow = z3.And(_finite(exact),
                      z3.fpGT(z3.fpAbs(unbounded), z3.FPVal(max_finite, wide_sort)))
    inexact = z3.Not(z3.fpEQ(z3.fpFPToFP(z3.RNE(), rounded, exact.sort()), exact))
    flush = z3.And(env.ftz, env.masks["UE"], tiny)
    if "ftz-keeps-exact" in flipped:
        flush = z3.And(flush, inexact)
    zero = z3.If(z3.fpIsNegative(exact), z3.fpMinusZero(sort), z3.fpPlusZero(sort))
    result = z3.fpToIEEEBV(z3.If(flush, zero, rounded))
    post = {"OE": overflow, "UE": z3.And(tiny, z3.Or(inexact, z3.Not(env.masks["UE"]), flush)),
            "PE": z3.Or(inexact, flush),
            "PE_unbounded": z3.Not(z3.fpEQ(z3.fpFPToFP(z3.RNE(), unbounded, exact.sort()), exact))}
    return result, post


def cvtss2sd(env, x):
    x, de = _daz(env, x, 8)
    _, nan, snan = kind(x, 8)
    sign, _, mant = fields(x, 8)
    quiet = z3.Concat(sign, z3.BitVecVal(0x7FF, 11), z3.BitVecVal(1, 1),
                      z3.Extract(21, 0, mant), z3.BitVecVal(0, 29))
    exact = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(x, F32), F64))
    return Outcome(env, z3.If(nan, quiet, exact), {"IE": snan, "DE": de}, {})


def cvtsd2ss(env, d):
    d, de = _daz(env, d, 11)
    _, nan, snan = kind(d, 11)
    sign, _, mant = fields(d, 11)
    quiet = z3.Concat(sign, z3.BitVecVal(0x1FF, 9), z3.Extract(50, 29, mant))
    result, post = _round(env, z3.fpBVToFP(d, F64), F32, z3.FPSort(12, 24),
                          2.0 ** -126, (2 - 2.0 ** -23) * 2.0 ** 127)
    post = {f: z3.And(z3.Not(nan), v) for f, v in post.items()}
    return Outcome(env, z3.If(nan, quiet, result), {"IE": snan, "DE": de}, post)


def cvtsi2sd(env, n):
    """A signed 32- or 64-bit integer to double."""
    rounded = z3.fpSignedToFP(env.rm(), n, F64)
    exact = z3.fpSignedToFP(z3.RNE(), n, z3.FPSort(11, 65))
    inexact = z3.Not(z3.fpEQ(z3.fpFPToFP(z3.RNE(), rounded, z3.FPSort(11, 65)), exact))
    return Outcome(env, z3.fpToIEEEBV(rounded), {}, {"PE": inexact})


def mulsd(env, a, b):
    a, de_a = _daz(env, a, 11)
    b, de_b = _daz(env, b, 11)
    _, nan_a, snan_a = kind(a, 11)
    _, nan_b, snan_b = kind(b, 11)
    fa, fb = z3.fpBVToFP(a, F64), z3.fpBVToFP(b, F64)
    wide = z3.FPSort(13, 107)  # holds every product exactly
    exact = z3.fpMul(z3.RNE(), z3.fpFPToFP(z3.RNE(), fa, wide), z3.fpFPToFP(z3.RNE(), fb, wide))
    inf_zero = z3.Or(z3.And(z3.fpIsInf(fa), z3.fpIsZero(fb)),
                     z3.And(z3.fpIsZero(fa), z3.fpIsInf(fb)))
    result, post = _round(env, exact, F64, z3.FPSort(13, 53), 2.0 ** -1022,
                          (2 - 2.0 ** -52) * 2.0 ** 1023)
    some_nan = z3.Or(nan_a, nan_b)
    post = {f: z3.And(z3.Not(some_nan), z3.Not(inf_zero), v) for f, v in post.items()}
    nan_result = z3.If(nan_a, quiet(a, 11), z3.If(nan_b, quiet(b, 11),
                                                  z3.BitVecVal(0xFFF8000000000000, 64)))
    de = z3.And(z3.Or(de_a, de_b), z3.Not(some_nan))
    return Outcome(env, z3.If(z3.Or(some_nan, inf_zero), nan_result, result),
                   {"IE": z3.Or(snan_a, snan_b, inf_zero), "DE": de}, post)


def ucomis(env, a, b, ordered):
    """(u)comiss or (u)comisd: the result is (ZF, PF, CF)."""
    ebits = 8 if a.size() == 32 else 11
    sort = F32 if ebits == 8 else F64
    a, de_a = _daz(env, a, ebits)
    b, de_b = _daz(env, b, ebits)
    _, nan_a, snan_a = kind(a, ebits)
    _, nan_b, snan_b = kind(b, ebits)
    fa, fb = z3.fpBVToFP(a, sort), z3.fpBVToFP(b, sort)
    unordered = z3.Or(nan_a, nan_b)
    invalid = unordered if ordered else z3.Or(snan_a, snan_b)
    flags = (z3.Or(unordered, z3.fpEQ(fa, fb)), unordered, z3.Or(unordered, z3.fpLT(fa, fb)))
    de = z3.And(z3.Or(de_a, de_b), z3.Not(unordered))
    return Outcome(env, flags, {"IE": invalid, "DE": de}, {})
