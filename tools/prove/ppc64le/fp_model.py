# SPDX-License-Identifier: MIT
"""The Power ISA floating-point instructions gl_sqrt runs, for their bits
and the FPSCR's exception bits, as solver terms over a free control byte
(VE OE UE ZE XE NI RN), from the Power ISA (book I): results rounded in RN;
tininess judged before rounding; UX, where UE is clear, only for a tiny
inexact result, where it is set, for any tiny one; where an enabled
overflow or underflow traps, XX as the result rounded with its exponent
unbounded (it is delivered scaled into range); a signaling NaN quieted, a
NaN's payload kept to the result's width, the default NaN for an invalid
operation; FX set by every exception raised, as qemu sets it (the ISA sets
it only where an exception bit goes from 0 to 1), VX and FEX the summaries.
An instruction whose exception is enabled traps (the precise mode the C
library sets with feenableexcept, and qemu-user runs), or, in the ignore
mode (MSR's FE0 and FE1 clear, a free choice of the environment), does not,
and gives what the ISA gives an enabled exception: the target unchanged for
an invalid operation, for an overflow or underflow the result rounded with
its exponent unbounded and scaled by 2^-192 or 2^192 (2^-1536 or 2^1536 for
a double; xscvdpsp's any), FEX set. FR, FI and FPRF, the last result's
rounding and class, are a function of the instruction, its controls,
operands and the FPSCR before (`status_of`), their rule free. NI, the
non-IEEE mode, as the ISA allows it (FPSCR bit 61): results need not be
IEEE 754's and may vary between executions, and the other FPSCR bits may
mean other things. So under NI each instruction that rounds,
converts or compares (NON_IEEE) gives any result, any exception bits and
traps or not, a fresh choice each time it runs (`own`); a non-signalling
conversion's denormalized single result may be zero of its sign (the one
effect the ISA names), and the moves, loads and xscvspdpn, which the ISA
defines bit for bit and which touch no FPSCR bit, are as without NI.
`cases.py` holds it against the target (qemu here, whose NI changes
nothing: the IEEE choice)."""
import z3

import ieee
import symbolic

F32, F64 = ieee.F32, ieee.F64
ASSUMED = ("an enabled exception traps at once (the precise mode feenableexcept sets) or, in the ignore "
           "mode (MSR's FE0 and FE1 clear), gives the result the ISA gives it and does not trap; under NI "
           "each rounding, conversion and compare gives any result, exception bits and trap, and a "
           "denormalized single any non-signalling conversion gives may be zero, but moves, loads and "
           "xscvspdpn are exact and no operation writes a control; FR, FI and FPRF those of the same "
           "instruction on the same operands, their rule free")
# Deliberately wrong rules, for showing that the model check fails.
RULES = {"tininess-after-rounding", "ux-exact-where-enabled", "fx-on-new-only", "snan-not-quieted",
         "ni-always-flushes"}
# What NI frees: the instructions that round, convert or compare, and set FPSCR bits.
NON_IEEE = {"frsp", "xscvdpsp", "fcfid", "fmul", "fcmpu"}
flipped = set()

FX, FEX, VX, OX, UX, ZX, XX = (1 << n for n in (31, 30, 29, 28, 27, 26, 25))
VXSNAN, VXISI, VXIDI, VXZDZ, VXIMZ, VXVC = (1 << n for n in (24, 23, 22, 21, 20, 19))
VXSOFT, VXSQRT, VXCVI = 0x400, 0x200, 0x100
VE, OE, UE, ZE, XE, NI = 0x80, 0x40, 0x20, 0x10, 0x08, 0x04
INVALID = VXSNAN | VXISI | VXIDI | VXZDZ | VXIMZ | VXVC | VXSOFT | VXSQRT | VXCVI
EXCEPTIONS = FX | FEX | VX | OX | UX | ZX | XX | INVALID  # what is proven of the FPSCR
STATUS = 0x0007F000  # FR, FI, FPRF: left free
ENABLES = [(INVALID, VE), (OX, OE), (UX, UE), (ZX, ZE), (XX, XE)]
DEFAULT_NAN = 0x7FF8000000000000


class Env:
    def __init__(self, control, ignore=None):
        self.control = control  # the FPSCR's low byte
        # MSR's FE0 and FE1 clear, the ignore mode: an enabled exception does not trap
        self.ignore = z3.Bool("ignore_mode") if ignore is None else ignore

    @staticmethod
    def of_control(value):
        return Env(z3.BitVecVal(value, 8), z3.BoolVal(False))  # qemu-user traps where enabled

    def rm(self):
        rn = z3.Extract(1, 0, self.control)
        return z3.If(rn == 0, z3.RNE(), z3.If(rn == 1, z3.RTZ(), z3.If(rn == 2, z3.RTP(), z3.RTN())))

    def enabled(self, bit):
        return z3.Extract(bit.bit_length() - 1, bit.bit_length() - 1, self.control) == 1


def non_ieee(env):
    """Whether NI is set: the core may then give its own results."""
    return env.enabled(NI)


def own(env, result, raised, traps, status):
    """(result, raised, traps, status) of a NON_IEEE instruction: as given
    where NI is clear; under NI the core's own, any, chosen afresh each time
    it runs."""
    ni = non_ieee(env)
    return (z3.If(ni, symbolic.fresh("ni_result", result.size()), result),
            z3.If(ni, symbolic.fresh("ni_raised", 32) & (EXCEPTIONS & ~(FX | FEX | VX)), raised),
            z3.If(ni, symbolic.fresh_bool("ni_traps"), traps),
            z3.If(ni, symbolic.fresh("ni_status", 32), status))


def status_of(kind, env, fpscr, *operands):
    """FR, FI and FPRF an instruction of KIND sets (frsp's and xscvdpsp's
    alike, "single"): a function of the controls, the FPSCR before (an
    invalid operation enabled keeps FPRF) and the operands, its rule free."""
    sorts = [z3.BitVecSort(8), z3.BitVecSort(32)] + [o.sort() for o in operands] + [z3.BitVecSort(32)]
    return z3.Function("status_" + kind, *sorts)(env.control, fpscr & STATUS, *operands) & STATUS


def _flag(condition, bit):
    return z3.If(condition, z3.BitVecVal(bit, 32), z3.BitVecVal(0, 32))


def _any(word, mask):
    return word & z3.BitVecVal(mask, 32) != 0


def consistent(fpscr):
    """What holds of every FPSCR a program can hold: VX and FEX its summaries,
    no enabled exception (it would have trapped), bit 20 clear."""
    control = Env(z3.Extract(7, 0, fpscr))
    pending = z3.Or([z3.And(_any(fpscr, bits), control.enabled(enable)) for bits, enable in ENABLES])
    return z3.And(_any(fpscr, VX) == _any(fpscr, INVALID), z3.Not(_any(fpscr, FEX)), z3.Not(pending),
                  fpscr & 0x800 == 0)


def trapping(env, raised):
    """Whether an exception RAISED is enabled: the instruction traps."""
    return z3.Or([z3.And(_any(raised, bits), env.enabled(enable)) for bits, enable in ENABLES])


def update(env, fpscr, raised, status, fresh, traps=None):
    """(the FPSCR after an instruction that raised RAISED, whether it traps):
    STATUS whether it sets FR, FI and FPRF, then FRESH's (a 32-bit term);
    TRAPS, where given, whether an enabled exception occurs (FEX), which
    traps but in the ignore mode."""
    exceptions = fpscr | raised
    new = raised & ~fpscr if "fx-on-new-only" in flipped else raised
    exceptions = exceptions | _flag(new != 0, FX)
    exceptions = exceptions | _flag(_any(exceptions, INVALID), VX)
    traps = trapping(env, raised) if traps is None else traps
    exceptions = exceptions | _flag(traps, FEX)
    if status:
        exceptions = (exceptions & ~STATUS) | (fresh & STATUS)
    return z3.simplify(exceptions), z3.And(z3.Not(env.ignore), traps)


def mffs(fpscr, high):
    """mffs: the whole FPSCR into an FPR (ISA 3.0's 64-bit FPSCR): its bits
    32-63, the word the model holds, exception bits, FR, FI, FPRF and
    controls as they stand; bits 0-31, DRN and reserved bits, HIGH (free:
    no instruction the prover knows writes them, a reserved bit reads as
    last written)."""
    return z3.Concat(high, fpscr)


def mffsl(fpscr, high):
    """mffsl: the controls (VE-RN, the word's low byte); the rest, FR, FI,
    FPRF and DRN, HIGH (free), as before POWER9, where it runs as mffs."""
    return z3.Concat(high, z3.Extract(7, 0, fpscr))


def _round(env, exact, sort, min_normal, scale):
    """(IEEE rounding in RN, the exceptions, tininess before rounding, and
    where an enabled overflow or underflow occurs, the result the ISA then
    delivers: rounded with its exponent unbounded, scaled by 2^-SCALE or
    2^SCALE, in double format)."""
    rm = env.rm()
    rounded = z3.fpFPToFP(rm, exact, sort)
    inexact = z3.Not(z3.fpEQ(z3.fpFPToFP(z3.RNE(), rounded, exact.sort()), exact))
    unbounded = z3.FPSort(max(sort.ebits(), exact.sort().ebits()) + 2, sort.sbits())
    judged = z3.fpFPToFP(rm, exact, unbounded) if "tininess-after-rounding" in flipped else exact
    tiny = z3.And(z3.Not(z3.fpIsZero(judged)),
                  z3.fpLT(z3.fpAbs(judged), z3.fpFPToFP(z3.RNE(), z3.FPVal(min_normal, F64), judged.sort())))
    largest = z3.fpFPToFP(z3.RNE(), _largest(sort), unbounded)
    overflow = z3.And(z3.Not(z3.fpIsInf(exact)),
                      z3.fpGT(z3.fpAbs(z3.fpFPToFP(rm, exact, unbounded)), largest))
    underflow = z3.And(tiny, z3.Or(inexact, env.enabled(UE) if "ux-exact-where-enabled" not in flipped
                                   else z3.BoolVal(False)))
    # an enabled overflow or underflow delivers the result scaled into range:
    # XX where rounding it, the exponent unbounded, is inexact
    scaled = z3.Or(z3.And(overflow, env.enabled(OE)), z3.And(underflow, env.enabled(UE)))
    both = z3.FPSort(unbounded.ebits(), exact.sort().sbits())
    unbounded_inexact = z3.Not(z3.fpEQ(z3.fpFPToFP(z3.RNE(), z3.fpFPToFP(rm, exact, unbounded), both),
                                       z3.fpFPToFP(z3.RNE(), exact, both)))
    inexact = z3.If(scaled, unbounded_inexact, z3.Or(inexact, overflow))
    raised = _flag(underflow, UX) | _flag(inexact, XX) | _flag(overflow, OX)
    factor = z3.If(overflow, _power(-scale, unbounded), _power(scale, unbounded))
    adjusted = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpMul(z3.RNE(), z3.fpFPToFP(rm, exact, unbounded),
                                                            factor), F64))
    return z3.fpToIEEEBV(rounded), raised, (scaled, adjusted)


def _power(e, sort):
    """2^E in SORT."""
    bias = (1 << (sort.ebits() - 1)) - 1
    return z3.fpBVToFP(z3.BitVecVal((e + bias) << (sort.sbits() - 1), sort.ebits() + sort.sbits()), sort)


def _largest(sort):
    ebits, sbits = sort.ebits(), sort.sbits()
    return z3.fpBVToFP(z3.BitVecVal(((1 << ebits) - 2) << (sbits - 1) | ((1 << (sbits - 1)) - 1),
                                    ebits + sbits), sort)


def _snan64(d):
    return ieee.kind(d, 11)[2]


def widened(x):
    """A float's double format, as the FPRs hold it: its value, or a NaN's
    sign and payload above 29 zeros."""
    exact = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(x, F32), F64))
    nan = z3.Concat(z3.Extract(31, 31, x), z3.BitVecVal(0x7FF, 11), z3.Extract(22, 0, x), z3.BitVecVal(0, 29))
    return z3.If(ieee.is_nan(x, 8), nan, exact)


def _single(env, d):
    """(the float nearest d in RN, its exceptions): a NaN keeps its sign and
    payload's top 23 bits, quieted."""
    rounded, raised, adjusted = _round(env, z3.fpBVToFP(d, F64), F32, 2.0 ** -126, 192)
    quiet = 0 if "snan-not-quieted" in flipped else 0x00400000
    nan = z3.Concat(z3.Extract(63, 63, d), z3.BitVecVal(0xFF, 8), z3.Extract(51, 29, d)) | quiet
    signaling = _snan64(d)
    return (z3.If(ieee.is_nan(d, 11), nan, rounded),
            z3.If(ieee.is_nan(d, 11), _flag(signaling, VXSNAN), raised), adjusted)


def frsp(env, d):
    """frsp: the float in double format; an enabled overflow's or
    underflow's adjusted result (the ISA's frsp model)."""
    single, raised, (scaled, adjusted) = _single(env, d)
    return z3.If(scaled, adjusted, widened(single)), raised


def xscvdpsp(env, d):
    """xscvdpsp: the float in single format, in both words of doubleword 0;
    an enabled overflow's or underflow's result any (not relied on)."""
    single, raised, (scaled, _) = _single(env, d)
    single = z3.If(scaled, symbolic.fresh("xscvdpsp_adjusted", 32), single)
    return z3.Concat(single, single), raised


def xscvdpspn(d, env=None, flushed=None):
    """xscvdpspn: the single format of a double that is a float's, no
    exception; under NI (ENV's), where FLUSHED (a choice), a denormalized
    single zero of its sign."""
    sign, exp, mant = ieee.fields(d, 11)
    small = z3.ULT(exp, 0x381)  # a float's subnormal range (or zero): shifted in
    shift = z3.ZeroExt(42, 0x381 - exp)
    sub = z3.Extract(22, 0, z3.LShR(z3.Concat(z3.BitVecVal(1, 1), mant), shift + 29))
    normal = z3.Concat(sign, z3.Extract(7, 0, exp - 0x380), z3.Extract(51, 29, d))
    special = z3.Concat(sign, z3.BitVecVal(0xFF, 8), z3.Extract(51, 29, d))
    zero = z3.Concat(sign, z3.BitVecVal(0, 31))
    denormal = z3.If(z3.And(non_ieee(env), flushed), zero, z3.Concat(sign, z3.BitVecVal(0, 8), sub)) \
        if env is not None else z3.Concat(sign, z3.BitVecVal(0, 8), sub)
    single = z3.If(exp == 0x7FF, special, z3.If(exp == 0, zero, z3.If(small, denormal, normal)))
    return z3.Concat(single, single)


def xscvspdpn(word0):
    """xscvspdpn: the double format of the float in word 0, no exception."""
    return widened(z3.Extract(63, 32, word0))


def fcmpu(env, a, b):
    """fcmpu: the CR field (LT GT EQ UN as bits 3-0) and VXSNAN."""
    fa, fb = z3.fpBVToFP(a, F64), z3.fpBVToFP(b, F64)
    unordered = z3.Or(ieee.is_nan(a, 11), ieee.is_nan(b, 11))
    field = z3.If(unordered, z3.BitVecVal(1, 4), z3.If(z3.fpLT(fa, fb), z3.BitVecVal(8, 4),
                  z3.If(z3.fpGT(fa, fb), z3.BitVecVal(4, 4), z3.BitVecVal(2, 4))))
    return field, _flag(z3.Or(_snan64(a), _snan64(b)), VXSNAN)


def fcfid(env, n):
    """fcfid: a 64-bit integer's double, rounded in RN."""
    exact = z3.fpSignedToFP(z3.RNE(), n, z3.FPSort(11 + 2, 64 + 1))
    rounded, raised, _ = _round(env, exact, F64, 2.0 ** -1022, 1536)
    return rounded, raised & XX


def fmul(env, a, c):
    """fmul: a*c in RN; a NaN operand's (a's first) quieted, the default NaN
    for infinity times zero."""
    fa, fc = z3.fpBVToFP(a, F64), z3.fpBVToFP(c, F64)
    wide = z3.FPSort(13, 107)
    exact = z3.fpMul(z3.RNE(), z3.fpFPToFP(z3.RNE(), fa, wide), z3.fpFPToFP(z3.RNE(), fc, wide))
    rounded, raised, (scaled, adjusted) = _round(env, exact, F64, 2.0 ** -1022, 1536)
    rounded = z3.If(scaled, adjusted, rounded)
    nan_a, nan_c = ieee.is_nan(a, 11), ieee.is_nan(c, 11)
    inf_zero = z3.Or(z3.And(z3.fpIsInf(fa), z3.fpIsZero(fc)), z3.And(z3.fpIsZero(fa), z3.fpIsInf(fc)))
    quiet = 0 if "snan-not-quieted" in flipped else 1 << 51
    result = z3.If(nan_a, a | quiet, z3.If(nan_c, c | quiet,
                   z3.If(inf_zero, z3.BitVecVal(DEFAULT_NAN, 64), rounded)))
    flags = z3.If(z3.Or(nan_a, nan_c), _flag(z3.Or(_snan64(a), _snan64(c)), VXSNAN),
                  z3.If(inf_zero, z3.BitVecVal(VXIMZ, 32), raised))
    return result, flags
