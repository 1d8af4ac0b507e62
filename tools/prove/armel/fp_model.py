# SPDX-License-Identifier: MIT
"""armel's floating point is no instruction: the soft-float ABI passes a
float in r0 and a double in r0 and r1, and the compiler's run-time library
converts (__aeabi_f2d, __aeabi_d2f). This is their contract, which the
proof takes as trusted and `cases.py` holds against libgcc's code under
the emulator: f2d widens exactly and d2f narrows to nearest, ties to even
(soft float has one rounding mode, and raises no flags); each gives a NaN
for a NaN, of a payload the contract leaves free."""
import z3

import ieee

ASSUMED = ("libgcc's __aeabi_f2d widens exactly and __aeabi_d2f narrows to nearest, ties to even, "
           "a NaN for a NaN")
CONTRACTS = {"__aeabi_f2d", "__aeabi_d2f"}
# Deliberately wrong rules, for showing that the model check fails.
RULES = {"d2f-toward-zero", "f2d-flushes-subnormals"}
flipped = set()


def f2d(x, nan_payload):
    """The double of float bits x; NAN_PAYLOAD, a free double, stands for a NaN's."""
    f = z3.fpBVToFP(x, ieee.F32)
    if "f2d-flushes-subnormals" in flipped:
        zero = z3.If(z3.fpIsNegative(f), z3.fpMinusZero(ieee.F32), z3.fpPlusZero(ieee.F32))
        f = z3.If(z3.fpIsSubnormal(f), zero, f)
    exact = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), f, ieee.F64))
    return z3.If(ieee.is_nan(x, 8), any_nan(nan_payload, 11), exact)


def d2f(d, nan_payload):
    """The float of double bits d, to nearest; NAN_PAYLOAD, a free float, stands for a NaN's."""
    mode = z3.RTZ() if "d2f-toward-zero" in flipped else z3.RNE()
    rounded = z3.fpToIEEEBV(z3.fpFPToFP(mode, z3.fpBVToFP(d, ieee.F64), ieee.F32))
    return z3.If(ieee.is_nan(d, 11), any_nan(nan_payload, 8), rounded)


def any_nan(bits, ebits):
    """A NaN of BITS' sign and fraction, its exponent all ones; the default
    quiet NaN where that fraction is zero: every NaN, as BITS ranges."""
    width = bits.size()
    exponent = z3.BitVecVal(((1 << ebits) - 1) << (width - 1 - ebits), width)
    fraction = bits & ((1 << (width - 1 - ebits)) - 1)
    quiet = z3.BitVecVal(0x7FC00000 if ebits == 8 else 0x7FF8000000000000, width)
    return z3.If(fraction == 0, quiet, (bits & ~exponent) | exponent)
