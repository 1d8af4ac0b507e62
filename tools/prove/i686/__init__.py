# SPDX-License-Identifier: MIT
"""i686: state.py (x86-64's state at 32 bits, the i386 stack, the x87's
register stack and control word), ops.py (the stack's, the double shifts'
and the x87's semantics; the rest x86-64's), fp_model.py (the x87's
floating point over the 80-bit format), target.py (what gl_sqrt owes),
cases.py with probe.c (the x87 model against this CPU, natively). Not yet:
its integer instructions held against the CPU, and its mutants' replay."""
