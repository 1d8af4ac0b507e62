# SPDX-License-Identifier: MIT
"""The z/Architecture binary floating-point instructions gl_sqrt runs, for
their bits and the FPC (flags, DXC), as solver terms over a free FPC, from
the Principles of Operation as qemu runs them: results rounded in the BFP
rounding mode (7, prepare for shorter precision, rounds toward zero and
sets the last bit of an inexact result); tininess judged before rounding;
underflow for a tiny inexact result alone; a signaling NaN quieted, a NaN's
payload kept to the result's width. An exception whose mask is set traps
(the first of invalid, overflow, underflow, inexact): the FPC's DXC then
names it (overflow and underflow with inexact's 0x08 beside them), no flag
is set but, where inexact traps, overflow's and underflow's; otherwise the
exceptions' flags are set. A short value is the FPR's left half, its right
half kept. `cases.py` holds it against the target (qemu here)."""
import z3

import ieee

F32, F64 = ieee.F32, ieee.F64
ASSUMED = "the FPC's BFP rounding mode is one of 0-3 and 7 (4-6 are refused by SFPC)"
# Deliberately wrong rules, for showing that the model check fails.
RULES = {"tininess-after-rounding", "flags-set-on-trap", "round-odd-ignored", "snan-not-quieted"}
flipped = set()

INVALID, DIVIDE, OVERFLOW, UNDERFLOW, INEXACT = 0x80, 0x40, 0x20, 0x10, 0x08  # as a mask byte
MASKS, FLAGS, DXC = 0xF8000000, 0x00F80000, 0x0000FF00


class Env:
    def __init__(self, fpc):
        self.fpc = fpc

    @staticmethod
    def of_fpc(value):
        return Env(z3.BitVecVal(value, 32))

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

    def __init__(self, fpc, m3):
        super().__init__(fpc)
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
    """(the FPC after an instruction that raised RAISED, a mask byte's
    exceptions; whether it traps)."""
    def trap(bit):
        return z3.And(_any(raised, bit), env.masked(bit))
    inexact = _byte(_any(raised, INEXACT), INEXACT)
    dxc = z3.If(trap(INVALID), z3.BitVecVal(INVALID, 8), z3.If(
        trap(DIVIDE), z3.BitVecVal(DIVIDE, 8), z3.If(
            trap(OVERFLOW), OVERFLOW | inexact, z3.If(
                trap(UNDERFLOW), UNDERFLOW | inexact, z3.BitVecVal(INEXACT, 8)))))
    traps = z3.Or([trap(bit) for bit in (INVALID, DIVIDE, OVERFLOW, UNDERFLOW, INEXACT)])
    inexact_trap = z3.And(traps, dxc == INEXACT)
    if "flags-set-on-trap" in flipped:
        flagged = raised
    else:
        flagged = z3.If(traps, z3.If(inexact_trap, raised & ~INEXACT, z3.BitVecVal(0, 8)), raised)
    after = fpc | (z3.ZeroExt(24, flagged) << 16)
    after = z3.If(traps, (after & ~DXC) | (z3.ZeroExt(24, dxc) << 8), after)
    return z3.simplify(after), z3.simplify(traps)


def _largest(sort):
    ebits, sbits = sort.ebits(), sort.sbits()
    return z3.fpBVToFP(z3.BitVecVal(((1 << ebits) - 2) << (sbits - 1) | ((1 << (sbits - 1)) - 1),
                                    ebits + sbits), sort)


def _round(env, exact, sort, min_normal):
    """IEEE rounding in the BFP mode and its exceptions (a mask byte)."""
    rounded = z3.fpFPToFP(env.rm(), exact, sort)
    inexact = z3.Not(z3.fpEQ(z3.fpFPToFP(z3.RNE(), rounded, exact.sort()), exact))
    bits = z3.fpToIEEEBV(rounded)
    if "round-odd-ignored" not in flipped:  # mode 7: toward zero, the last bit set where inexact
        odd = z3.And(env.odd(), inexact, z3.Not(z3.fpIsInf(rounded)))
        bits = z3.If(odd, bits | 1, bits)
    unbounded = z3.FPSort(max(sort.ebits(), exact.sort().ebits()) + 2, sort.sbits())
    judged = z3.fpFPToFP(env.rm(), exact, unbounded) if "tininess-after-rounding" in flipped else exact
    tiny = z3.And(z3.Not(z3.fpIsZero(judged)),
                  z3.fpLT(z3.fpAbs(judged), z3.fpFPToFP(z3.RNE(), z3.FPVal(min_normal, F64), judged.sort())))
    largest = z3.fpFPToFP(z3.RNE(), _largest(sort), unbounded)
    overflow = z3.And(z3.Not(z3.fpIsInf(exact)),
                      z3.fpGT(z3.fpAbs(z3.fpFPToFP(env.rm(), exact, unbounded)), largest))
    raised = (_byte(z3.And(tiny, inexact), UNDERFLOW) | _byte(z3.Or(inexact, overflow), INEXACT)
              | _byte(overflow, OVERFLOW))
    return bits, raised


def _quiet_bit(width):
    return 0 if "snan-not-quieted" in flipped else 1 << (width - 10 if width == 32 else width - 13)


def ledbr(env, d, m3=0):
    """ledbr: the float nearest d in the mode, as the FPR's left half (its
    right half, KEPT, is the caller's); ledbra with M3 nonzero rounds by
    M3's method in place of the FPC's mode, its exceptions as ledbr's."""
    rounded, raised = _round(Method(env.fpc, m3) if m3 else env, z3.fpBVToFP(d, F64), F32, 2.0 ** -126)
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
