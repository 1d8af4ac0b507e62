# SPDX-License-Identifier: MIT
"""The x87 instructions i686's gl_sqrt runs, as solver terms over the
80-bit format and a control word (rounding control, precision control,
the six masks), from the architecture manual: loads of floats and doubles
exact (a signaling NaN quieted with IE, a subnormal with DE); stores
rounded in the rounding control alone, tininess judged after rounding
where underflow is masked and raised for any tiny result where it is not;
an unnormal, pseudo-NaN or pseudo-infinity an invalid operand (IE, the
indefinite NaN); fimul rounded to the precision control; fucomi's
EFLAGS. A flag raised with its exception unmasked leaves the destination
unwritten (cases.py does not compare it)."""
import z3

import ieee

EXT = z3.FPSort(15, 64)
FLAGS = ("IE", "DE", "ZE", "OE", "UE", "PE")  # the status word's bits 0-5
# Deliberately wrong rules, for showing that the model check fails.
RULES = {"tininess-before-rounding", "pc-ignored", "unnormal-valid"}
flipped = set()


class Env:
    """One control word; every field may be a free solver term."""

    def __init__(self, rc, pc, masks):
        self.rc, self.pc, self.masks = rc, pc, masks

    @staticmethod
    def of_cw(word):
        return Env(z3.BitVecVal(word >> 10 & 3, 2), z3.BitVecVal(word >> 8 & 3, 2),
                   {f: z3.BoolVal(bool(word >> i & 1)) for i, f in enumerate(FLAGS)})

    def rm(self):  # nearest, down, up, toward zero
        return z3.If(self.rc == 0, z3.RNE(), z3.If(self.rc == 1, z3.RTN(),
                     z3.If(self.rc == 2, z3.RTP(), z3.RTZ())))


def _flags(**raised):
    return {f: raised.get(f, z3.BoolVal(False)) for f in FLAGS}


def kind(b):
    """The classes of an 80-bit pattern: zero, denormal (pseudo too), invalid
    encoding, infinity, NaN, signaling NaN."""
    exp, mant = z3.Extract(78, 64, b), z3.Extract(63, 0, b)
    j = z3.Extract(63, 63, b) == 1
    top = z3.Extract(62, 62, b) == 1
    frac = z3.Extract(62, 0, b)
    ones = exp == 0x7FFF
    invalid = z3.Or(z3.And(exp != 0, z3.Not(ones), z3.Not(j)), z3.And(ones, z3.Not(j)))
    if "unnormal-valid" in flipped:
        invalid = z3.And(ones, z3.Not(j))
    nan = z3.And(ones, j, frac != 0)
    return {"zero": z3.And(exp == 0, mant == 0), "denormal": z3.And(exp == 0, mant != 0),
            "invalid": invalid, "inf": z3.And(ones, j, frac == 0), "nan": nan,
            "snan": z3.And(nan, z3.Not(top))}


def value(b):
    """The 80-bit pattern's value (an invalid encoding's is no matter)."""
    exp = z3.Extract(78, 64, b)
    j = z3.Extract(63, 63, b)
    exp = z3.If(z3.And(exp == 0, j == 1), z3.BitVecVal(1, 15), exp)  # a pseudo-denormal
    return z3.fpFP(z3.Extract(79, 79, b), exp, z3.Extract(62, 0, b))


def encode(v):
    """An extended value as its 80-bit pattern, the integer bit explicit."""
    bits = z3.fpToIEEEBV(v)  # sign, 15-bit exponent, 63-bit fraction
    j = z3.If(z3.Extract(77, 63, bits) == 0, z3.BitVecVal(0, 1), z3.BitVecVal(1, 1))
    return z3.Concat(z3.Extract(78, 63, bits), j, z3.Extract(62, 0, bits))


INDEFINITE = z3.BitVecVal(0xFFFFC000000000000000, 80)


def _quiet80(b):
    return b | z3.BitVecVal(1 << 62, 80)


def fld(env, bits):
    """fld m32 or m64: (the 80-bit result, flags)."""
    ebits = 8 if bits.size() == 32 else 11
    sort = ieee.F32 if ebits == 8 else ieee.F64
    sub, nan, snan = ieee.kind(bits, ebits)
    sign, _, mant = ieee.fields(bits, ebits)
    payload = z3.Concat(sign, z3.BitVecVal(0x7FFF, 15), z3.BitVecVal(1, 1),
                        z3.Extract(mant.size() - 1, 0, mant), z3.BitVecVal(0, 63 - mant.size()))
    exact = encode(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(bits, sort), EXT))
    return z3.If(nan, _quiet80(payload), exact), _flags(IE=snan, DE=sub)


def _largest(ebits, sbits, sort):
    """The largest finite value of the format with EBITS and SBITS, in SORT."""
    pattern = ((1 << ebits) - 2) << (sbits - 1) | ((1 << (sbits - 1)) - 1)
    largest = z3.fpBVToFP(z3.BitVecVal(pattern, ebits + sbits), z3.FPSort(ebits, sbits))
    return z3.fpFPToFP(z3.RNE(), largest, sort)


def _overflow(rm, exact, ebits, sbits):
    """Whether EXACT rounded to SBITS bits, its exponent unbounded, passes
    the largest finite value of the format with EBITS."""
    unbounded = z3.FPSort(ebits + 4, sbits)
    return z3.fpGT(z3.fpAbs(z3.fpFPToFP(rm, exact, unbounded)), _largest(ebits, sbits, unbounded))


def _tiny(rm, exact, ebits, sbits):
    """Below the least normal of the format with EBITS: after rounding to
    SBITS bits, the exponent unbounded (or before, the rule flipped)."""
    unbounded = z3.FPSort(ebits + 4, sbits)
    judged = exact if "tininess-before-rounding" in flipped else z3.fpFPToFP(rm, exact, unbounded)
    least = z3.fpBVToFP(z3.BitVecVal(1 << (sbits - 1), ebits + sbits), z3.FPSort(ebits, sbits))
    least = z3.fpFPToFP(z3.RNE(), least, judged.sort())
    return z3.And(z3.Not(z3.fpIsZero(exact)), z3.fpLT(z3.fpAbs(judged), least))


def fst(env, b, ebits):
    """fst m32 or m64 of st(0): (the pattern stored, flags)."""
    k = kind(b)
    sort = ieee.F32 if ebits == 8 else ieee.F64
    width, fraction = sort.ebits() + sort.sbits(), sort.sbits() - 1
    sign = z3.Extract(79, 79, b)
    nan = z3.Concat(sign, z3.BitVecVal((1 << ebits) - 1, ebits), z3.BitVecVal(1, 1),
                    z3.Extract(61, 63 - fraction, b))
    indefinite = z3.BitVecVal(0xFFC00000 if width == 32 else 0xFFF8000000000000, width)
    v = value(b)
    rounded = z3.fpFPToFP(env.rm(), v, sort)
    finite = z3.Not(z3.Or(k["invalid"], k["nan"], k["inf"]))
    inexact = z3.And(finite, z3.Not(z3.fpEQ(z3.fpFPToFP(z3.RNE(), rounded, EXT), v)))
    overflow = z3.And(finite, _overflow(env.rm(), v, ebits, sort.sbits()))
    tiny = z3.And(finite, _tiny(env.rm(), v, ebits, sort.sbits()))
    underflow = z3.If(env.masks["UE"], z3.And(tiny, inexact), tiny)
    trapped = z3.Or(z3.And(underflow, z3.Not(env.masks["UE"])), z3.And(overflow, z3.Not(env.masks["OE"])))
    result = z3.If(k["invalid"], indefinite, z3.If(k["nan"], nan, z3.fpToIEEEBV(rounded)))
    return result, _flags(IE=z3.Or(k["invalid"], k["snan"]), OE=overflow, UE=underflow,
                          PE=z3.And(inexact, z3.Not(trapped)))


def fucomi(env, a, b):
    """fucomi st(0), st(1): ((ZF, PF, CF), flags)."""
    ka, kb = kind(a), kind(b)
    unordered = z3.Or(ka["nan"], kb["nan"], ka["invalid"], kb["invalid"])
    va, vb = value(a), value(b)
    zf = z3.Or(unordered, z3.fpEQ(va, vb))
    cf = z3.Or(unordered, z3.fpLT(va, vb))
    ie = z3.Or(ka["snan"], kb["snan"], ka["invalid"], kb["invalid"])
    de = z3.And(z3.Or(ka["denormal"], kb["denormal"]), z3.Not(unordered))
    return (zf, unordered, cf), _flags(IE=ie, DE=de)


def fimul(env, a, n):
    """fimul m32: st(0) times a 32-bit integer, rounded to the precision
    control: (the 80-bit result, flags)."""
    k = kind(a)
    va = value(a)
    wide = z3.FPSort(17, 100)
    exact = z3.fpMul(z3.RNE(), z3.fpFPToFP(z3.RNE(), va, wide), z3.fpSignedToFP(z3.RNE(), n, wide))
    pc = z3.BitVecVal(3, 2) if "pc-ignored" in flipped else env.pc
    narrowed = {bits: z3.fpFPToFP(z3.RNE(), z3.fpFPToFP(env.rm(), exact, z3.FPSort(15, bits)), EXT)
                for bits in (24, 53, 64)}
    rounded = z3.If(pc == 0, narrowed[24], z3.If(pc == 2, narrowed[53], narrowed[64]))
    inexact = z3.Not(z3.fpEQ(z3.fpFPToFP(z3.RNE(), rounded, wide), exact))
    zero_inf = z3.And(k["inf"], n == 0)
    nan = z3.Or(k["nan"], k["invalid"], zero_inf)
    bits = z3.If(pc == 0, 24, z3.If(pc == 2, 53, 64))
    finite = z3.Not(z3.Or(nan, k["inf"]))
    tiny = z3.And(finite, z3.Or([z3.And(bits == p, _tiny(env.rm(), exact, 15, p)) for p in (24, 53, 64)]))
    overflow = z3.And(finite, z3.Or([z3.And(bits == p, _overflow(env.rm(), exact, 15, p))
                                     for p in (24, 53, 64)]))
    underflow = z3.If(env.masks["UE"], z3.And(tiny, inexact), tiny)
    result = z3.If(k["nan"], _quiet80(a), z3.If(z3.Or(k["invalid"], zero_inf), INDEFINITE, encode(rounded)))
    ie, de = z3.Or(k["snan"], k["invalid"], zero_inf), k["denormal"]
    # IE or DE unmasked stops the instruction before it computes: no later flag
    computed = z3.Not(z3.Or(z3.And(ie, z3.Not(env.masks["IE"])), z3.And(de, z3.Not(env.masks["DE"]))))
    trapped = z3.Or(z3.And(underflow, z3.Not(env.masks["UE"])), z3.And(overflow, z3.Not(env.masks["OE"])))
    # An unmasked OE or UE delivers the significand rounded, its exponent
    # rebiased: PE is that rounding's alone.
    unbounded = {p: z3.fpFPToFP(env.rm(), exact, z3.FPSort(19, p)) for p in (24, 53, 64)}
    rounding_inexact = z3.Or([
        z3.And(bits == p, z3.Not(z3.fpEQ(z3.fpFPToFP(z3.RNE(), unbounded[p], wide), exact)))
        for p in (24, 53, 64)])
    pe = z3.And(computed, finite, z3.If(trapped, rounding_inexact, inexact))
    return result, _flags(IE=ie, DE=de, OE=z3.And(computed, overflow), UE=z3.And(computed, underflow),
                          PE=pe)
