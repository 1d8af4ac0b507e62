# SPDX-License-Identifier: MIT
"""x86-64: state.py (registers, flags, the stack, operands), ops.py (each
instruction's semantics), fp_model.py (SSE's floating point), target.py
(what gl_sqrt owes), cases.py with probe.c, int_cases.py and move_cases.py
(the model against this CPU), replay.py with replay.c (a counterexample
run); align_probe.c and bind_probe.c for the machine-code mutants."""
