# SPDX-License-Identifier: MIT
"""What every instruction set's model check shares: its table built from
the edge values (edges.py) setting by setting, the probe built and run,
the model's terms made numbers, the integer check's report; each folder's
cases.py names its instructions, its settings and its model."""
import itertools
import os

import z3

import assembled
from edges import DOUBLES, FLOATS, INTEGERS, MULS


def one(values):
    """Operand pairs (a, 0), a each of VALUES."""
    return [(a, 0) for a in values]


def pairs(values):
    """Operand pairs (a, b), each of VALUES with each."""
    return list(itertools.product(values, repeat=2))


def table(settings, rows):
    """Each setting's cases: ROWS (operands, names), each pair of operands
    under each name in turn, row after row; a name (name, b) takes b as its
    second operand, and a function of a and b gives the (name, a, b)."""
    for control in settings:
        for operands, names in rows:
            for a, b in operands:
                for name in names:
                    if isinstance(name, str):
                        yield name, control, a, b
                    elif isinstance(name, tuple):
                        yield name[0], control, a, name[1]
                    else:
                        op, first, second = name(a, b)
                        yield op, control, first, second


def edge_rows(widen, narrow, convert, multiply, compare, low=0xFFFFFFFF):
    """The rows most models share: a float widened, a double narrowed, an
    integer converted (its LOW bits), doubles multiplied, every other float
    compared with every other; each a name, or a list of names."""
    names = [[n] if isinstance(n, str) else n for n in (widen, narrow, convert, multiply, compare)]
    operands = [one(FLOATS), one(DOUBLES), one(n & low for n in INTEGERS), pairs(MULS), pairs(FLOATS[::2])]
    return list(zip(operands, names))


def once_a_setting(model):
    """A term builder's results kept by its arguments and MODEL's rules
    flipped: each operation's outcome built once a control setting."""
    def wrap(build):
        kept = {}

        def built(*key):
            key += (frozenset(model.flipped),)
            if key not in kept:
                kept[key] = build(*key[:-1])
            return kept[key]
        return built
    return wrap


def putting(pairs):
    """A function that puts PAIRS' second terms for their first in a term:
    z3.substitute's, with its arrays made once, not each call (a model
    check's cases put the same values in several terms, most of its time)."""
    if not pairs:
        return lambda term: term
    count, context = len(pairs), pairs[0][0].ctx
    froms = (z3.Ast * count)(*[old.as_ast() for old, _ in pairs])
    tos = (z3.Ast * count)(*[new.as_ast() for _, new in pairs])

    def put(term):
        done = z3.Z3_substitute(context.ref(), term.as_ast(), count, froms, tos)
        return z3.z3._to_expr_ref(done, context)
    put.pairs = pairs  # what the arrays point to, kept alive
    return put


def evaluated(term, operands, values):
    """TERM's value, an integer, with OPERANDS (free bit-vectors) made
    VALUES: one substitution and one simplification, in z3."""
    pairs = [(o, z3.BitVecVal(v, o.size())) for o, v in zip(operands, values)]
    return z3.simplify(putting(pairs)(term)).as_long()


def applied(operations, op, env, operands):
    """OPERATIONS[OP], a model's function and the widths of its operands,
    applied to ENV and as many of OPERANDS (numbers, or bit-vector terms)."""
    function, *widths = operations[op]
    return function(env, *[v if z3.is_expr(v) else z3.BitVecVal(v, w) for v, w in zip(operands, widths)])


def numbers(*terms):
    """TERMS, concrete z3 terms, as integers."""
    return tuple(z3.simplify(t).as_long() for t in terms)


def probe_run(here, cases, emulator_of=lambda emulator: emulator):
    """A cases module's run: HERE's probe.c over CASES(), run by the emulator
    (EMULATOR_OF makes it the one the target needs)."""
    def run(work, cc, emulator):
        """(table, the probe's answers as tuples), the probe run by EMULATOR."""
        return assembled.run_table(work, cc, emulator_of(emulator), os.path.join(here, "probe.c"),
                                   list(cases()))
    return run


def integer_checks(int_cases, what, emulator_of=lambda emulator: emulator):
    """A cases module's other_checks: INT_CASES's check, reported as WHAT."""
    def other_checks(cc, emulator):
        """(what, cases, differences) of the integer instructions."""
        count, differ = int_cases.check(cc, emulator_of(emulator))
        yield what, count, differ
    return other_checks


class Choices:
    """The outcomes a manual allows where an implementation chooses: each a
    tuple, None in it any value, the first the IEEE one; a hardware outcome
    agrees with one of them. Where an emulator departs from the manual in a
    known way, the manual's outcome and then the emulator's rule's."""

    def __init__(self, *outcomes):
        self.outcomes = outcomes

    def __eq__(self, got):
        return any(all(w is None or w == g for w, g in zip(o, got)) for o in self.outcomes)

    def __ne__(self, got):
        return not self == got

    __hash__ = None

    def __str__(self):
        return " or ".join(" ".join("any" if v is None else hex(v) for v in o) for o in self.outcomes)


def show(want):
    """A model's outcome, or its choices, as a line."""
    return str(want) if isinstance(want, Choices) else " ".join(hex(v) for v in want)
