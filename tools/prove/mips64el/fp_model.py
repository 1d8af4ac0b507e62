# SPDX-License-Identifier: MIT
"""The MIPS64 floating-point instructions gl_sqrt runs, for their bits and
the FCSR's Cause and Flags, as solver terms over a free FCSR (RM, FS, the
enables), from the MIPS64 manual (volumes I and II) with the legacy NaNs
Debian's mips64el has: results rounded in RM; tininess after rounding;
underflow for a tiny inexact result (any tiny one where UE is set);
overflow with inexact. Each arithmetic operation writes Cause with what it
signals; an enabled one, or E (always enabled), traps with Cause set, the
destination and Flags unchanged; else Flags take it.
What the manual leaves to the implementation is a free choice that a proof
covers, a rule of the operation, its operands and the FCSR's controls (the
same operation on the same operands chooses alike): whether FS flushes each
subnormal operand to zero of its sign; whether it flushes a result tiny
before rounding but not after (one tiny after rounding it flushes); whether
a flushed result is zero or the smallest normal, of its sign; which NaN a
NaN result is; whether a subnormal operand or tiny result takes the
unimplemented operation exception (E). Two more hold qemu, which the
manual does not: a flushed result signalling neither underflow nor inexact,
and an exact tiny result no underflow where UE is set. qemu (-cpu
MIPS64R2-generic, whose FCSR holds a rounding mode) takes one way of each
(QEMU below): no operand flushed, a result tiny before rounding flushed to
zero quietly, the default NaN (7fbfffff, 7ff7ffffffffffff), no E.
`cases.py` holds it against the target."""
import re

import z3

import ieee

F32, F64 = ieee.F32, ieee.F64
DEFAULT32, DEFAULT64 = 0x7FBFFFFF, 0x7FF7FFFFFFFFFFFF
# What an operation signals, as Cause holds it from bit 12; Enables (bit 7)
# and Flags (bit 2) hold the first five
I, U, O, Z, V, E = (1 << n for n in range(6))
CAUSE, ENABLES, FLAGS = 0x0003F000, 0x00000F80, 0x0000007C
FCC = 0xFE800000  # the condition codes, a compare's
CONTROLS = 0x01600F83  # RM, the enables, FS, the implementation bits: what the code and the host keep
ASSUMED = ("FCSR's implementation bits (22, 21) change no result; where the manual leaves a core a choice, "
           "the core's is a rule of the operation, its operands and the FCSR's controls")
# Deliberately wrong rules, for showing that the model check fails.
RULES = {"fs-ignored", "flush-after-rounding", "nan-payload-kept", "flags-set-on-trap",
         "underflow-before-rounding", "cause-kept"}
flipped = set()
# Each choice the manual leaves open, what it is, and qemu's: the one a
# replay under qemu can show.
OPERAND = "FS flushed a subnormal operand"
BEFORE = "FS kept a result tiny before rounding alone"
MIN_NORMAL = "FS flushed a result to the smallest normal"
NAN = "a NaN result other than the default NaN"
UNIMPLEMENTED = "a subnormal took the unimplemented operation exception"
SIGNALLED = "FS's flush signalled underflow and inexact"
EXACT_TINY = "an exact tiny result signalled underflow where UE is set"
CHOICES = (OPERAND, BEFORE, MIN_NORMAL, NAN, UNIMPLEMENTED, SIGNALLED, EXACT_TINY)


class Env:
    """The FCSR's controls (FCSR, a term: the code writes none); with QEMU
    set, each choice qemu's (the model check's model, a search for what
    qemu can replay), else each a rule of the operation (`key`, set by
    each), its operands and the controls; `taken` gathers (choice, where it
    is not qemu's) as they are made, `chosen` (the choice, where it is open)."""

    def __init__(self, fcsr, qemu=False):
        self.fcsr, self.qemu, self.taken, self.chosen, self.key = fcsr, qemu, [], [], ("op", ())
        self.rm_bits, self.fs = z3.Extract(1, 0, fcsr), z3.Extract(24, 24, fcsr) == 1

    @staticmethod
    def of_fcsr(word, qemu=False):
        return Env(z3.BitVecVal(word, 32), qemu)

    def rm(self):
        m = self.rm_bits
        return z3.If(m == 0, z3.RNE(), z3.If(m == 1, z3.RTZ(), z3.If(m == 2, z3.RTP(), z3.RTN())))

    def ue(self):
        return z3.Extract(8, 8, self.fcsr) == 1

    def rule(self, what, tag, sort):
        """The core's rule WHAT (TAG tells one operand's from another's) on this operation."""
        op, operands = self.key
        args = [z3.simplify(a) for a in list(operands) + [self.fcsr & CONTROLS]]
        name = re.sub(r"\W+", "_", f"{op} {what} {tag}")
        return z3.Function(name, *[a.sort() for a in args], sort)(*args)

    def choose(self, what, where, tag=""):
        """A Boolean the manual leaves open where WHERE holds: false is qemu's."""
        if self.qemu:
            return z3.BoolVal(False)
        chosen = self.rule(what, tag, z3.BoolSort())
        self.taken.append((what, z3.And(where, chosen)))
        self.chosen.append((chosen, where))
        return chosen

    def nan(self, width, default, where):
        """A NaN result where WHERE holds: any NaN, the default one qemu's."""
        if self.qemu:
            return z3.BitVecVal(default, width)
        bits = self.rule(NAN, "", z3.BitVecSort(width))
        nan = ieee.is_nan(bits, 8 if width == 32 else 11)
        self.taken.append((NAN, z3.And(where, nan, bits != default)))
        return z3.If(nan, bits, z3.BitVecVal(default, width))


def consistent(fcsr):
    """No Cause bit set with its enable (or E): an FCSR no program runs with, for it would have trapped."""
    return z3.Extract(17, 12, fcsr) & z3.Concat(z3.BitVecVal(1, 1), z3.Extract(11, 7, fcsr)) == 0


def update(env, fcsr, signalled):
    """(the FCSR after an operation that signals SIGNALLED, whether it traps):
    Cause written; Flags take it where nothing enabled (or E) traps."""
    traps = z3.simplify(signalled & z3.Concat(z3.BitVecVal(1, 1), z3.Extract(11, 7, env.fcsr)) != 0)
    cause = z3.ZeroExt(26, signalled) << 12
    flags = z3.ZeroExt(27, z3.Extract(4, 0, signalled)) << 2
    if "flags-set-on-trap" not in flipped:
        flags = z3.If(traps, z3.BitVecVal(0, 32), flags)
    kept = fcsr if "cause-kept" in flipped else fcsr & ~CAUSE
    return z3.simplify(kept | cause | flags), traps


def _bits(condition, value):
    return z3.If(condition, z3.BitVecVal(value, 6), z3.BitVecVal(0, 6))


def _signaling(bits, ebits):
    """A signaling NaN, legacy: its mantissa's top bit set."""
    top = bits.size() - 2 - ebits
    return z3.And(ieee.is_nan(bits, ebits), z3.Extract(top, top, bits) == 1)


def _operand(env, bits, ebits, tag=""):
    """(the operand as the operation reads it, whether it takes E): a
    subnormal one may be zero of its sign under FS, or take E where read."""
    subnormal = ieee.kind(bits, ebits)[0]
    flush = z3.And(env.fs, subnormal, env.choose(OPERAND, z3.And(env.fs, subnormal), tag))
    unimplemented = z3.And(subnormal, z3.Not(flush),
                           env.choose(UNIMPLEMENTED, z3.And(subnormal, z3.Not(flush)), "operand" + tag))
    sign = z3.Extract(bits.size() - 1, bits.size() - 1, bits)
    return z3.If(flush, z3.Concat(sign, z3.BitVecVal(0, bits.size() - 1)), bits), unimplemented


def _round(env, exact, sort, min_normal, top):
    """(the bits of EXACT rounded in RM to SORT, what it signals); 2^TOP is
    past SORT's largest finite."""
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
    # what it signals: tininess after rounding, with the exponent unbounded (FAR
    # holds SORT's precision where its smallest normal is, its range wider)
    far = z3.fpFPToFP(env.rm(), exact, z3.FPSort(sort.ebits() + 1, sort.sbits()))
    tiny_after = z3.And(z3.Not(z3.fpIsZero(exact)),
                        z3.fpLT(z3.fpAbs(far), z3.fpFPToFP(z3.RNE(), z3.FPVal(min_normal, F64), far.sort())))
    if "underflow-before-rounding" in flipped:
        tiny_after = before
    inexact = z3.Not(z3.fpEQ(z3.fpFPToFP(z3.RNE(), rounded, exact.sort()), exact))
    # beyond the largest finite with the exponent unbounded: rounded to infinity, or at 2^(emax+1) or past
    over = z3.And(z3.Not(z3.fpIsInf(exact)), z3.Or(z3.fpIsInf(rounded),
                                                   z3.fpGEQ(z3.fpAbs(exact), z3.simplify(z3.fpRealToFP(
                                                       z3.RNE(), z3.RealVal(2 ** top), exact.sort())))))
    exact_tiny = env.choose(EXACT_TINY, z3.And(tiny_after, z3.Not(inexact), env.ue()))
    under = z3.And(tiny_after, z3.Or(inexact, z3.And(env.ue(), exact_tiny)))
    ieee_signals = _bits(inexact, I) | _bits(under, U) | _bits(over, O)
    signals = z3.If(flushed, _bits(env.choose(SIGNALLED, flushed), U | I), ieee_signals)
    unimplemented = z3.And(before, z3.Not(flushed), env.choose(UNIMPLEMENTED, z3.And(before, z3.Not(flushed)),
                                                               "result"))
    bits = z3.fpToIEEEBV(z3.If(flushed, z3.If(normal, least, zero), rounded))
    return bits, z3.If(unimplemented, z3.BitVecVal(E, 6), signals)


def cvt_s_d(env, d):
    """cvt.s.d: the float of a double in RM, and what it signals."""
    env.key = ("cvt.s.d", (d,))
    nan = env.nan(32, DEFAULT32, ieee.is_nan(d, 11)) if "nan-payload-kept" not in flipped else \
        z3.Concat(z3.Extract(63, 63, d), z3.BitVecVal(0xFF, 8), z3.Extract(51, 29, d))
    read, unimplemented = _operand(env, d, 11)
    bits, signals = _round(env, z3.fpBVToFP(read, F64), F32, 2.0 ** -126, 128)
    return (z3.If(ieee.is_nan(d, 11), nan, bits),
            z3.If(ieee.is_nan(d, 11), _bits(_signaling(d, 11), V),
                  z3.If(unimplemented, z3.BitVecVal(E, 6), signals)))


def cvt_d_s(env, x):
    """cvt.d.s: the double of a float, exact, and what it signals."""
    env.key = ("cvt.d.s", (x,))
    read, unimplemented = _operand(env, x, 8)
    exact = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(read, F32), F64))
    nan = env.nan(64, DEFAULT64, ieee.is_nan(x, 8)) if "nan-payload-kept" not in flipped else \
        z3.Concat(z3.Extract(31, 31, x), z3.BitVecVal(0x7FF, 11), z3.Extract(22, 0, x), z3.BitVecVal(0, 29))
    return (z3.If(ieee.is_nan(x, 8), nan, exact),
            z3.If(ieee.is_nan(x, 8), _bits(_signaling(x, 8), V), _bits(unimplemented, E)))


def cvt_d_w(env, n):
    """cvt.d.w: a word's double, exact: it signals nothing."""
    return z3.fpToIEEEBV(z3.fpSignedToFP(z3.RNE(), n, F64)), z3.BitVecVal(0, 6)


def mul_d(env, a, b):
    env.key = ("mul.d", (a, b))
    (ra, ea), (rb, eb) = _operand(env, a, 11, "a"), _operand(env, b, 11, "b")
    fa, fb = z3.fpBVToFP(ra, F64), z3.fpBVToFP(rb, F64)
    wide = z3.FPSort(13, 107)
    exact = z3.fpMul(z3.RNE(), z3.fpFPToFP(z3.RNE(), fa, wide), z3.fpFPToFP(z3.RNE(), fb, wide))
    invalid = z3.Or(z3.And(z3.fpIsInf(fa), z3.fpIsZero(fb)), z3.And(z3.fpIsZero(fa), z3.fpIsInf(fb)))
    nan = z3.Or(ieee.is_nan(a, 11), ieee.is_nan(b, 11), invalid)
    bits, signals = _round(env, exact, F64, 2.0 ** -1022, 1024)
    invalid = z3.Or(invalid, _signaling(a, 11), _signaling(b, 11))
    return (z3.If(nan, env.nan(64, DEFAULT64, nan), bits),
            z3.If(nan, _bits(invalid, V), z3.If(z3.Or(ea, eb), z3.BitVecVal(E, 6), signals)))


def c_eq_s(env, a, b):
    """c.eq.s: whether equal (a NaN equals nothing; a signaling one is invalid)."""
    env.key = ("c.eq.s", (a, b))
    (ra, ea), (rb, eb) = _operand(env, a, 8, "a"), _operand(env, b, 8, "b")
    equal = z3.fpEQ(z3.fpBVToFP(ra, F32), z3.fpBVToFP(rb, F32))
    invalid = z3.Or(_signaling(a, 8), _signaling(b, 8))
    return equal, z3.If(invalid, z3.BitVecVal(V, 6), _bits(z3.Or(ea, eb), E))


def unlike_qemu(model, taken):
    """The choices of TAKEN (choice, where it is not qemu's) that MODEL makes otherwise than qemu."""
    return sorted({what for what, where in taken if z3.is_true(model.eval(where, model_completion=True))})
