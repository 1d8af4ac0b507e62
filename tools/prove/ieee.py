# SPDX-License-Identifier: MIT
"""IEEE 754 binary32 and binary64 as bit vectors, for every instruction
set's floating-point model: the sorts, a pattern's fields and kind, and a
NaN quieted."""
import z3

F32 = z3.FPSort(8, 24)
F64 = z3.FPSort(11, 53)


def fields(bits, ebits):
    """(sign, exponent, mantissa) of a pattern with EBITS exponent bits."""
    width = bits.size()
    sign = z3.Extract(width - 1, width - 1, bits)
    exp = z3.Extract(width - 2, width - 1 - ebits, bits)
    mant = z3.Extract(width - 2 - ebits, 0, bits)
    return sign, exp, mant


def kind(bits, ebits):
    """(subnormal, NaN, signaling NaN) of a binary32 or binary64 pattern."""
    _, exp, mant = fields(bits, ebits)
    top = z3.Extract(mant.size() - 1, mant.size() - 1, mant)
    ones = z3.BitVecVal((1 << ebits) - 1, ebits)
    nan = z3.And(exp == ones, mant != 0)
    return z3.And(exp == 0, mant != 0), nan, z3.And(nan, top == 0)


def is_nan(bits, ebits):
    return kind(bits, ebits)[1]


def quiet(bits, ebits):
    """A NaN with its quiet bit set."""
    return bits | z3.BitVecVal(1 << (bits.size() - 2 - ebits), bits.size())
