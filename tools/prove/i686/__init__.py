# SPDX-License-Identifier: MIT
"""i686's x87: fp_model.py (its floating-point instructions over the 80-bit
format and the control word) and cases.py with probe.c (the model against
this CPU, natively). The executor and what gl_sqrt owes here are to come."""
