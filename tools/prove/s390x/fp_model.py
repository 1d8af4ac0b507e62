# SPDX-License-Identifier: MIT
"""The z/Architecture binary floating-point instructions gl_sqrt runs, for
their bits and the FPC (flags, DXC), as solver terms over a free FPC, from
the Principles of Operation: results rounded in the BFP rounding mode (7,
prepare for shorter precision, rounds toward zero and sets the last bit of
an inexact result); tininess judged before rounding; underflow for a tiny
result where its mask is set, exact or not, and for a tiny inexact one
where it is not; a signaling NaN quieted, a NaN's payload kept to the
result's width. An exception whose mask is set traps (the first of
invalid, overflow, underflow, inexact): the FPC's DXC then names it,
overflow and underflow with the scaled result's (rounded with its exponent
unbounded) inexact and incremented indications beside them, inexact with
the delivered result's incremented one; no flag is set but, where inexact
traps, overflow's and underflow's; otherwise the exceptions' flags are set.
A short value is the FPR's left half, its right half kept. An Env with
`qemu` set follows qemu's rule instead (underflow only for a tiny inexact
result, a DXC never incremented and inexact where the delivered result
is): what a replay under qemu can show. `cases.py` holds it against the
target (qemu here)."""
import z3

import ieee

F32, F64 = ieee.F32, ieee.F64
ASSUMED = "the FPC's BFP rounding mode is one of 0-3 and 7 (4-6 are refused by SFPC)"
# Deliberately wrong rules, for showing that the model check fails.
RULES = {"tininess-after-rounding", "flags-set-on-trap", "round-odd-ignored", "snan-not-quieted"}
flipped = set()

INVALID, DIVIDE, OVERFLOW, UNDERFLOW, INEXACT = 0x80, 0x40, 0x20, 0x10, 0x08  # as a mask byte
INCREMENTED = 0x04  # the DXC's: the result's magnitude above the precise one's
# What an instruction raises is a byte: the exceptions as above, INCREMENTED
# of the delivered result, and of the scaled one an overflow's or underflow's
# trap reports, whether it is inexact and incremented.
SCALED_INEXACT, SCALED_INCREMENTED = 0x02, 0x01
EXCEPTIONS = 0xF8
MASKS, FLAGS, DXC = 0xF8000000, 0x00F80000, 0x0000FF00


class Env:
    """The FPC; QEMU, qemu's rule in place of the manual's."""

    def __init__(self, fpc, qemu=False):
        self.fpc, self.qemu = fpc, qemu

    @staticmethod
    def of_fpc(value, qemu=False):
        return Env(z3.BitVecVal(value, 32), qemu)

    def mode(self):
        return z3.Extract(2, 0, self.fpc)

    def rm(self):
        m = self.mode()
        return z3.If(m == 0, z3.RNE(), z3.If(m == 2, z3.RTP(), z3.If(m == 3, z3.RTN(), z3.RTZ())))

    def odd(self):
        """Whether a result is rounded to prepare for shorter precision."""
        return self.mode() == 7

    def masked(self, bit):
        """Whether exception BIT (a mask byte's) traps."""
        return z3.Extract(24 + bit.bit_length() - 1, 24 + bit.bit_length() - 1, self.fpc) == 1


class Method(Env):
    """The FPC, but rounding by an instruction's M3 field in place of its
    mode (ledbra's): 1 to nearest with ties away from zero, 3 to prepare
    for shorter precision, 4 to nearest with ties to even, 5 toward zero,
    6 toward +infinity, 7 toward -infinity."""
    ROUNDINGS = {1: z3.RNA, 3: z3.RTZ, 4: z3.RNE, 5: z3.RTZ, 6: z3.RTP, 7: z3.RTN}

    def __init__(self, env, m3):
        super().__init__(env.fpc, env.qemu)
        self.m3 = m3

    def rm(self):
        return self.ROUNDINGS[self.m3]()

    def odd(self):
        return z3.BoolVal(self.m3 == 3)


def _byte(condition, bit):
    return z3.If(condition, z3.BitVecVal(bit, 8), z3.BitVecVal(0, 8))


def _any(byte, bits):
    return byte & bits != 0


def update(env, fpc, raised):
    """(the FPC after an instruction that raised RAISED, a byte as above;
    whether it traps)."""
    def trap(bit):
        return z3.And(_any(raised, bit), env.masked(bit))
    scaled = (_byte(_any(raised, SCALED_INEXACT), INEXACT)
              | _byte(_any(raised, SCALED_INCREMENTED), INCREMENTED))
    dxc = z3.If(trap(INVALID), z3.BitVecVal(INVALID, 8), z3.If(
        trap(DIVIDE), z3.BitVecVal(DIVIDE, 8), z3.If(
            trap(OVERFLOW), OVERFLOW | scaled, z3.If(
                trap(UNDERFLOW), UNDERFLOW | scaled, INEXACT | (raised & INCREMENTED)))))
    traps = z3.Or([trap(bit) for bit in (INVALID, DIVIDE, OVERFLOW, UNDERFLOW, INEXACT)])
    inexact_trap = z3.And(traps, dxc & ~INCREMENTED == INEXACT)
    flagged = raised & EXCEPTIONS
    if "flags-set-on-trap" not in flipped:
        flagged = z3.If(traps, z3.If(inexact_trap, flagged & ~INEXACT, z3.BitVecVal(0, 8)), flagged)
    after = fpc | (z3.ZeroExt(24, flagged) << 16)
    after = z3.If(traps, (after & ~DXC) | (z3.ZeroExt(24, dxc) << 8), after)
    return z3.simplify(after), z3.simplify(traps)


def departure(manual, qemu):
    """How qemu's rule's (FPC, trapped) departs from the manual's: one of
    the three ways it does, or None."""
    dxc, theirs = manual[0] >> 8 & 0xFF, qemu[0] >> 8 & 0xFF
    if manual[1] and not qemu[1] and dxc == UNDERFLOW and manual[0] & ~DXC == qemu[0] & ~DXC:
        return "an exact tiny result traps for underflow under its mask; qemu traps not"
    if not (manual[1] and qemu[1] and manual[0] & ~DXC == qemu[0] & ~DXC):
        return None
    if dxc & ~INCREMENTED == theirs and dxc & INCREMENTED:
        return "a trap's DXC says inexact and incremented; qemu's says truncated"
    if dxc & (OVERFLOW | UNDERFLOW) and dxc | INEXACT == theirs and dxc != theirs:
        return ("an overflow's or underflow's trap reports the scaled result's exactness in the DXC; "
                "qemu's the delivered result's")
    return None


def narrowing_departs(fpc, d):
    """How qemu's rule departs from the manual's in ledbr of D under FPC (numbers), or None."""
    outcomes = []
    for qemu in (False, True):
        env = Env.of_fpc(fpc, qemu)
        after, traps = update(env, z3.BitVecVal(fpc, 32), ledbr(env, z3.BitVecVal(d, 64))[1])
        outcomes.append((after.as_long(), z3.is_true(traps)))
    return departure(*outcomes)


def _largest(sort):
    ebits, sbits = sort.ebits(), sort.sbits()
    return z3.fpBVToFP(z3.BitVecVal(((1 << ebits) - 2) << (sbits - 1) | ((1 << (sbits - 1)) - 1),
                                    ebits + sbits), sort)


def _magnitude_above(value, exact):
    """Whether |VALUE| > |EXACT|, in a sort that holds both."""
    both = z3.FPSort(max(value.sort().ebits(), exact.sort().ebits()),
                     max(value.sort().sbits(), exact.sort().sbits()))
    return z3.fpGT(z3.fpAbs(z3.fpFPToFP(z3.RNE(), value, both)), z3.fpAbs(z3.fpFPToFP(z3.RNE(), exact, both)))


def _odd(env, rounded, inexact):
    """ROUNDED's bits, the last set where the mode prepares for shorter
    precision and the result is inexact (toward zero there)."""
    bits = z3.fpToIEEEBV(rounded)
    if "round-odd-ignored" in flipped:
        return bits
    return z3.If(z3.And(env.odd(), inexact, z3.Not(z3.fpIsInf(rounded))), bits | 1, bits)


def _round(env, exact, sort, min_normal):
    """IEEE rounding in the BFP mode and its exceptions (a raised byte)."""
    rounded = z3.fpFPToFP(env.rm(), exact, sort)
    inexact = z3.Not(z3.fpEQ(z3.fpFPToFP(z3.RNE(), rounded, exact.sort()), exact))
    bits = _odd(env, rounded, inexact)
    # the scaled result: rounded to the target's precision, its exponent unbounded
    unbounded = z3.FPSort(max(sort.ebits(), exact.sort().ebits()) + 2, sort.sbits())
    wide = z3.fpFPToFP(env.rm(), exact, unbounded)
    wide_inexact = z3.Not(z3.fpEQ(z3.fpFPToFP(z3.RNE(), wide, exact.sort()), exact))
    scaled = z3.fpBVToFP(_odd(env, wide, wide_inexact), unbounded)
    judged = wide if "tininess-after-rounding" in flipped else exact
    tiny = z3.And(z3.Not(z3.fpIsZero(judged)),
                  z3.fpLT(z3.fpAbs(judged), z3.fpFPToFP(z3.RNE(), z3.FPVal(min_normal, F64), judged.sort())))
    largest = z3.fpFPToFP(z3.RNE(), _largest(sort), unbounded)
    overflow = z3.And(z3.Not(z3.fpIsInf(exact)), z3.fpGT(z3.fpAbs(wide), largest))
    if env.qemu:  # softfloat's underflow needs an inexact result; its DXC knows no more
        underflow, incremented, scaled_inexact, scaled_incremented = (
            z3.And(tiny, inexact), z3.BoolVal(False), inexact, z3.BoolVal(False))
    else:
        underflow = z3.And(tiny, z3.Or(inexact, env.masked(UNDERFLOW)))
        incremented = z3.And(inexact, _magnitude_above(z3.fpBVToFP(bits, sort), exact))
        scaled_inexact = wide_inexact
        scaled_incremented = z3.And(wide_inexact, _magnitude_above(scaled, exact))
    raised = (_byte(underflow, UNDERFLOW) | _byte(z3.Or(inexact, overflow), INEXACT)
              | _byte(overflow, OVERFLOW) | _byte(incremented, INCREMENTED)
              | _byte(scaled_inexact, SCALED_INEXACT) | _byte(scaled_incremented, SCALED_INCREMENTED))
    return bits, raised


def _quiet_bit(width):
    return 0 if "snan-not-quieted" in flipped else 1 << (width - 10 if width == 32 else width - 13)


def ledbr(env, d, m3=0):
    """ledbr: the float nearest d in the mode, as the FPR's left half (its
    right half, KEPT, is the caller's); ledbra with M3 nonzero rounds by
    M3's method in place of the FPC's mode, its exceptions as ledbr's."""
    rounded, raised = _round(Method(env, m3) if m3 else env, z3.fpBVToFP(d, F64), F32, 2.0 ** -126)
    nan = z3.Concat(z3.Extract(63, 63, d), z3.BitVecVal(0xFF, 8), z3.Extract(51, 29, d)) | _quiet_bit(32)
    signaling = ieee.kind(d, 11)[2]
    is_nan = ieee.is_nan(d, 11)
    return z3.If(is_nan, nan, rounded), z3.If(is_nan, _byte(signaling, INVALID), raised)


def ldebr(env, x):
    """ldebr: the double of a float, exact; a signaling NaN quieted, invalid."""
    exact = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(x, F32), F64))
    nan = z3.Concat(z3.Extract(31, 31, x), z3.BitVecVal(0x7FF, 11), z3.Extract(22, 0, x),
                    z3.BitVecVal(0, 29)) | _quiet_bit(64)
    return z3.If(ieee.is_nan(x, 8), nan, exact), _byte(ieee.kind(x, 8)[2], INVALID)


def cebr(env, a, b):
    """cebr: the condition code (0 equal, 1 low, 2 high, 3 unordered);
    invalid for a signaling operand."""
    fa, fb = z3.fpBVToFP(a, F32), z3.fpBVToFP(b, F32)
    cc = z3.If(z3.Or(ieee.is_nan(a, 8), ieee.is_nan(b, 8)), z3.BitVecVal(3, 2),
               z3.If(z3.fpEQ(fa, fb), z3.BitVecVal(0, 2), z3.If(z3.fpLT(fa, fb), z3.BitVecVal(1, 2),
                                                                z3.BitVecVal(2, 2))))
    return cc, _byte(z3.Or(ieee.kind(a, 8)[2], ieee.kind(b, 8)[2]), INVALID)


def cdfbr(env, n):
    """cdfbr: a 32-bit integer's double, exact."""
    return z3.fpToIEEEBV(z3.fpSignedToFP(z3.RNE(), z3.Extract(31, 0, n), F64)), z3.BitVecVal(0, 8)


def mdb(env, a, b):
    """mdb: a*b in the mode; a NaN operand's (a's first) quieted, the
    default NaN for infinity times zero."""
    fa, fb = z3.fpBVToFP(a, F64), z3.fpBVToFP(b, F64)
    wide = z3.FPSort(13, 107)
    exact = z3.fpMul(z3.RNE(), z3.fpFPToFP(z3.RNE(), fa, wide), z3.fpFPToFP(z3.RNE(), fb, wide))
    rounded, raised = _round(env, exact, F64, 2.0 ** -1022)
    snan_a, snan_b = ieee.kind(a, 11)[2], ieee.kind(b, 11)[2]
    nan_a, nan_b = ieee.is_nan(a, 11), ieee.is_nan(b, 11)
    inf_zero = z3.Or(z3.And(z3.fpIsInf(fa), z3.fpIsZero(fb)), z3.And(z3.fpIsZero(fa), z3.fpIsInf(fb)))
    quiet = _quiet_bit(64)
    result = z3.If(snan_a, a | quiet, z3.If(snan_b, b | quiet, z3.If(nan_a, a, z3.If(
        nan_b, b, z3.If(inf_zero, z3.BitVecVal(0x7FF8000000000000, 64), rounded)))))
    flags = z3.If(z3.Or(nan_a, nan_b), _byte(z3.Or(snan_a, snan_b), INVALID),
                  z3.If(inf_zero, z3.BitVecVal(INVALID, 8), raised))
    return result, flags


def sign_class(bits):
    """The condition code of a load's result (lcdbr, ltdbr): 0 zero, 1 below
    zero, 2 above, 3 a NaN."""
    value = z3.fpBVToFP(bits, F64)
    below = z3.If(z3.fpIsNegative(value), z3.BitVecVal(1, 2), z3.BitVecVal(2, 2))
    return z3.If(ieee.is_nan(bits, 11), z3.BitVecVal(3, 2),
                 z3.If(z3.fpIsZero(value), z3.BitVecVal(0, 2), below))
