# SPDX-License-Identifier: MIT
"""mips64el's model check: the floating-point instructions gl_sqrt runs,
over the edge values in 18 FCSR settings (the four rounding modes and FS,
each exception enabled alone and all of them, with FS and toward zero too,
Cause and Flags already set), run by probe.c under the emulator with a CPU
whose FCSR holds them (qemu's default MIPS64 CPU holds no rounding mode),
which catches a trap; their result, the FCSR's Cause and Flags and whether
they trap against the model's; then the integer instructions (int_cases.py)."""
import itertools
import os

import z3

import cases_common as common
from edges import DOUBLES, FLOATS, INTEGERS, MULS
from mips64el import fp_model
from mips64el import int_cases

fp = fp_model  # the model whose rules a check may flip
CONTROL = "FCSR"
WHAT = "result, the FCSR's Cause and Flags and traps"
HERE = os.path.dirname(os.path.abspath(__file__))
CPU = ["-cpu", "MIPS64R2-generic"]
# FS, Cause and Flags set, and every enable, early: a rule made wrong is caught the sooner
SETTINGS = ([0, 1 << 24, fp_model.CAUSE & ~(fp_model.E << 12) | fp_model.FLAGS, fp_model.ENABLES]
            + [rm | fs << 24 for rm in range(1, 4) for fs in (0, 1)] + [1 << n for n in range(7, 12)]
            + [fp_model.ENABLES | 1 << 24, fp_model.ENABLES | 1, fp_model.FLAGS])


def emulator_with_cpu(emulator):
    """EMULATOR, qemu-mips64el, with a CPU whose FCSR holds a rounding mode."""
    return emulator + CPU if emulator and "-cpu" not in emulator else emulator


def cases():
    return common.table(SETTINGS, [
        (common.one(DOUBLES), ["cvt.s.d"]), (common.one(x | 0x5A5A5A5A00000000 for x in FLOATS), ["cvt.d.s"]),
        (common.one(INTEGERS), ["cvt.d.w"]), (common.pairs(MULS), ["mul.d"]),
        (common.pairs(FLOATS[::2]), ["c.eq.s"])])


OPERATIONS = {"cvt.s.d": (fp.cvt_s_d, 64), "cvt.d.s": (fp.cvt_d_s, 32), "cvt.d.w": (fp.cvt_d_w, 32),
              "mul.d": (fp.mul_d, 64, 64), "c.eq.s": (fp.c_eq_s, 32, 32)}


@common.once_a_setting(fp)
def _symbolic(op, fcsr, qemu):
    """op's outcome in FCSR, built once on free operands (and the rules
    flipped): (term, Env, operands)."""
    env = fp.Env.of_fcsr(fcsr, qemu)
    operands = [z3.BitVec(f"operand{i}", w) for i, w in enumerate(OPERATIONS[op][1:])]
    result, signalled = common.applied(OPERATIONS, op, env, operands)
    if op == "c.eq.s":
        result = z3.If(result, z3.BitVecVal(1, 1), z3.BitVecVal(0, 1))
    after, traps = fp.update(env, z3.BitVecVal(fcsr, 32), signalled)
    result = z3.If(traps, z3.BitVecVal(0, 64), z3.ZeroExt(64 - result.size(), result))
    term = z3.Concat(result, after & ~fp.FCC, z3.If(traps, z3.BitVecVal(1, 1), z3.BitVecVal(0, 1)))
    return term, env, operands


class _Made:
    """An Env's choices, the case's operands put in; where each was taken,
    one bit of WHERE (the first the highest), so that a way of the choices
    is put in once for them all."""

    def __init__(self, env, put):
        self.taken = [(what, put(where)) for what, where in env.taken]
        self.chosen = [(put(c), put(where)) for c, where in env.chosen]
        bits = [z3.If(where, z3.BitVecVal(1, 1), z3.BitVecVal(0, 1)) for _, where in self.taken]
        self.where = None if not bits else bits[0] if len(bits) == 1 else z3.Concat(*bits)

    def taken_by(self, putting):
        """The choices taken with PUTTING's values put in (common.putting)."""
        if self.where is None:
            return []
        put = lambda t: z3.simplify(putting(t))  # noqa: E731
        bits = put(self.where)
        if not z3.is_bv_value(bits):  # one rests on a NaN's free bits
            return [what for what, where in self.taken if z3.is_true(put(where))]
        last = len(self.taken) - 1
        return [what for k, (what, _) in enumerate(self.taken) if bits.as_long() >> (last - k) & 1]


def _term(case, qemu):
    """The case's outcome as one term (RESULT FCSR TRAPPED, as pack() makes
    them one number), and its Env's choices (those made)."""
    op, fcsr, a, b = case
    term, env, operands = _symbolic(op, fcsr, qemu)
    pairs = [(o, z3.BitVecVal(v & (1 << o.size()) - 1, o.size())) for o, v in zip(operands, (a, b))]
    put = common.putting(pairs)
    return put(term), _Made(env, put)


def pack(outcome):
    """RESULT FCSR TRAPPED as one number, as _term's."""
    result, fcsr, trapped = outcome
    return result << 33 | fcsr << 1 | trapped


def model(case):
    """(result, FCSR, trapped) with qemu's choices."""
    value = z3.simplify(_term(case, True)[0]).as_long()
    return value >> 33, value >> 1 & 0xFFFFFFFF, value & 1


def allows(case, got):
    """(whether GOT is an outcome the manual allows, qemu's choices' outcome,
    the choices that allow another outcome, which qemu cannot show): each
    way of the case's Boolean choices made in turn, its NaN left free."""
    term, env = _term(case, False)
    want = model(case)
    allowed, other = got == want, set()
    open_ = [c for c, where in env.chosen if not z3.is_false(z3.simplify(where))]
    fixed = [(c, z3.BoolVal(False)) for c, _ in env.chosen if not any(c.eq(o) for o in open_)]
    for way in itertools.product((False, True), repeat=len(open_)):
        pairs = fixed + [(c, z3.BoolVal(v)) for c, v in zip(open_, way)]
        put = common.putting(pairs)
        value = z3.simplify(put(term))
        if z3.is_bv_value(value) and value.as_long() == pack(want):
            continue
        if z3.is_bv_value(value):
            allowed |= value.as_long() == pack(got)
        else:  # a NaN of the solver's choosing
            solver = z3.Solver()
            solver.add(value == pack(got))
            allowed |= solver.check() == z3.sat
        other |= set(env.taken_by(put))
        other |= {what for what, _ in env.taken if what == fp.NAN and not z3.is_bv_value(value)}
    return allowed, want, sorted(other)


def settings_count():
    return len(SETTINGS)


run = common.probe_run(HERE, cases, emulator_with_cpu)
other_checks = common.integer_checks(int_cases, "the integer instructions, moves, delay slots and the "
                                     "stack, registers", emulator_with_cpu)
