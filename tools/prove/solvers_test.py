# SPDX-License-Identifier: MIT
"""solvers.py: z3's fp.to_ieee_bv rewritten in the standard's terms, and
cvc5's unsat taken only where z3's query is unsat too. Skips (77) without
z3 or cvc5."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    import z3

    import solvers
except ImportError:
    print("skipped: z3 is not installed (Debian: python3-z3)")
    sys.exit(77)

F32 = z3.Float32()
x, y = z3.FP("x", F32), z3.FP("y", F32)
bits = z3.fpToIEEEBV
NAN = z3.fpIsNaN


def text(*facts):
    solver = z3.Solver()
    solver.add(*facts)
    return solver.to_smt2()


def z3_says(query):
    solver = z3.Solver()
    solver.from_string(query)
    return str(solver.check())


# (what, facts, cvc5 proves it): each z3 answers too, and where cvc5 proves
# a query z3 must find it unsat.
CASES = [
    ("|x|'s bits are x's where x is not negative",
     [z3.Not(NAN(x)), z3.Not(z3.fpIsNegative(x)), bits(x) != bits(z3.fpAbs(x))], True),
    ("nested: the bits of a float made of bits",
     [z3.Not(NAN(x)), bits(z3.fpBVToFP(bits(x) ^ 0x80000000, F32)) != bits(-x)], True),
    ("a product's sign bit is its operands' exclusive or",
     [z3.Not(NAN(x * y)), z3.Extract(31, 31, bits(x * y)) != z3.Extract(31, 31, bits(x) ^ bits(y))], True),
    ("satisfiable: x's bits one value", [bits(x) == 0x3F800000], False),
    ("a NaN's bits, z3's own choice, left to z3", [NAN(x), bits(x) != bits(x + y)], False),
]


class Cvc5Test(unittest.TestCase):
    def test_cases(self):
        for what, facts, proves in CASES:
            with self.subTest(what):
                query = text(*facts)
                standard = solvers.standard(query)
                self.assertNotIn("to_ieee_bv", standard)
                self.assertEqual(solvers.cvc5_proves(query), proves)
                if proves:
                    self.assertEqual(z3_says(query), "unsat")

    def test_no_answer_leaves_it_to_z3(self):
        self.assertFalse(solvers.cvc5_proves("(assert (= a b))"))  # undeclared: z3 cannot read it either

    def test_trusted_names_both(self):
        self.assertIn("cvc5", solvers.trusted(("cvc5", "z3")))
        self.assertNotIn("cvc5", solvers.trusted(("z3",)))


if __name__ == "__main__":
    if solvers.cvc5_version() is None:
        print("skipped: cvc5 is not installed (Debian: cvc5)")
        sys.exit(77)
    result = unittest.main(exit=False).result
    print("PASSED" if result.wasSuccessful() else "FAILED")
    sys.exit(0 if result.wasSuccessful() else 1)
