# SPDX-License-Identifier: MIT
"""The solvers a query is asked of. z3 bit-blasts it by tactics for its SAT
solver, and where that decides nothing asks its default solver. cvc5 may
be asked first (vorn_math_prove --cvc5), a second solver's proof: it reads
a query as standard SMT-LIB and its "unsat" proves the obligation; anything
else it says (sat, unknown, an error, a crash) leaves the query to z3,
which alone gives counterexamples. Where cvc5 is not installed, z3 answers
every query, and the proof says so."""
import functools
import shutil
import subprocess

import z3

# cvc5's resource units per query: about 50 times what the hardest query
# measured needs, counted, not timed, so a loaded machine gives the same
# verdict.
CVC5_RLIMIT = 50_000_000
# A cvc5 still running after this many seconds is stopped and z3 answers.
CVC5_HUNG = 900
# Floating-point sorts other than binary32 and binary64 (the exact product's)
# need cvc5's --fp-exp.
CVC5 = ["cvc5", "--lang", "smt2", "--fp-exp", f"--rlimit={CVC5_RLIMIT}"]


@functools.lru_cache(maxsize=None)
def cvc5_version():
    """cvc5's version line, or None where it is not installed."""
    if shutil.which("cvc5") is None:
        return None
    try:
        out = subprocess.run(["cvc5", "--version"], capture_output=True, text=True, timeout=60, check=False)
    except (OSError, subprocess.SubprocessError):
        return None
    words = out.stdout.split("\n")[0].split() if out.returncode == 0 else []
    return f"cvc5 {words[-1]}" if words else None


# The floats made bit-vectors (fpa2bv), the functions z3 leaves for a NaN's
# bits and an unspecified result made variables (ackermannize_bv), then bits
# for the SAT solver, whose unsat is z3's: it sees every bit. What each
# target's queries take so: docs/prover.md.
BIT_BLASTED = ("simplify", "fpa2bv", "simplify", "ackermannize_bv", "simplify", "bit-blast", "sat")


def z3_solvers():
    """z3's solvers in turn: the bit-blasting tactics, then, where they give
    unknown (a term they leave, or the budget spent), the default solver."""
    return [z3.Then(*BIT_BLASTED).solver(), z3.Solver()]


def trusted(first):
    """What a proof trusts whose FIRST solvers asked (prove.prove) may name cvc5."""
    z3_says = f"z3 {z3.get_version_string()}'s unsat (its floating point bit-blasted, or its default solver)"
    if "cvc5" not in first:
        return z3_says
    if cvc5_version() is None:
        return z3_says + " (cvc5, asked first, is not installed)"
    return f"{cvc5_version()}'s unsat (its floating point, --fp-exp), or {z3_says} where cvc5 gives none"


def _to_ieee_bv(expression, seen, found):
    if expression.get_id() in seen:
        return
    seen.add(expression.get_id())
    if z3.is_app(expression) and expression.decl().kind() == z3.Z3_OP_FPA_TO_IEEE_BV:
        found[expression.get_id()] = expression
    for child in expression.children():
        _to_ieee_bv(child, seen, found)


def standard(text):
    """TEXT, z3's SMT-LIB, in the standard's terms: each fp.to_ieee_bv (z3's
    own) made a fresh bit-vector whose float is the operand. A NaN's bits
    are then any NaN's, a weaker query than z3's: its unsat is z3's too."""
    assertions = list(z3.parse_smt2_string(text))
    fresh = 0
    while True:
        seen, found = set(), {}
        for assertion in assertions:
            _to_ieee_bv(assertion, seen, found)
        if not found:
            break
        pairs = []
        for expression in found.values():
            operand = expression.arg(0)
            sort = operand.sort()
            bits = z3.BitVec(f"vorn.ieee_bits.{fresh}", sort.ebits() + sort.sbits())
            fresh += 1
            pairs.append((expression, bits))
            assertions.append(z3.fpBVToFP(bits, sort) == operand)
        assertions = [z3.substitute(assertion, *pairs) for assertion in assertions]
    solver = z3.Solver()
    solver.add(assertions)
    return "(set-logic ALL)\n" + solver.to_smt2()


def cvc5_proves(text):
    """Whether cvc5 finds the query TEXT (z3's SMT-LIB) unsatisfiable."""
    try:
        query = standard(text)
    except z3.Z3Exception:  # z3 will say what it cannot read
        return False
    try:
        out = subprocess.run(CVC5, input=query, capture_output=True, text=True, check=False,
                             timeout=CVC5_HUNG)
    except (OSError, subprocess.TimeoutExpired):
        return False
    lines = out.stdout.split()
    return out.returncode == 0 and lines[-1:] == ["unsat"]
