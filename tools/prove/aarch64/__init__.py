# SPDX-License-Identifier: MIT
"""AArch64: state.py (registers, NZCV, FPSR's flags, the stack), ops.py
(each instruction's semantics), fp_model.py (its floating point),
target.py (what gl_sqrt owes), cases.py with probe.c and int_cases.py (the
model against the emulator), replay.py with replay.c (a counterexample run
under it)."""
