# SPDX-License-Identifier: MIT
"""AArch64's model check: the floating-point instructions gl_sqrt runs,
over the edge values in the 16 FPCR settings of the four rounding modes,
FZ and DN and 2 with every trap enable set, and FPCR read back, run by
probe.c under the emulator; their result and FPSR's flags against the
model's, qemu's being a core without trapping, the choices it cannot show
counted; then the integer instructions (int_cases.py)."""
import os

import cases_common as common
from aarch64 import fp_model as a64_model
from aarch64 import int_cases

fp = a64_model  # the model whose rules a check may flip
CONTROL = "FPCR"
WHAT = "result and FPSR's flags"
HERE = os.path.dirname(os.path.abspath(__file__))


# The rounding modes, FZ and DN; then every trap enable set, to nearest and under FZ.
ENABLED = [a64_model.ENABLES << 8, a64_model.ENABLES << 8 | 1 << 24]
SETTINGS = [rmode << 22 | fz << 24 | dn << 25 for rmode in range(4) for fz in (0, 1) for dn in (0, 1)]
SETTINGS += ENABLED
READ = "fpcr"  # the control register read back after the probe wrote it


def cases():
    return common.table(SETTINGS, common.edge_rows("fcvt_widen", "fcvt_narrow", "scvtf", "fmul", "fcmp") +
                        [([(0, 0)], [READ])])


OPERATIONS = {"fcvt_widen": (a64_model.fcvt_widen, 32), "fcvt_narrow": (a64_model.fcvt_narrow, 64),
              "scvtf": (a64_model.scvtf, 32), "fmul": (a64_model.fmul, 64, 64),
              "fcmp": (a64_model.fcmp, 32, 32)}


def _term(op, env, a, b):
    return common.applied(OPERATIONS, op, env, (a, b))


def no_trapping(term, read, case):
    """qemu's choice: no trapped exception handling, the enables read as
    zero (READ, the control register read back; TERM as trap_choices')."""
    op, word, a, b = case
    word &= ~(a64_model.ENABLES << 8)
    if op == read:
        return word, 0
    return common.numbers(*term(op, a64_model.Env.of_fpcr(word), a, b)[:2])


def model(case):
    return no_trapping(_term, READ, case)


HELD = "a core with trapped exception handling, its enables held as written"
TRAP = "a core with trapping, a trap where an enabled exception is signalled"
UFE = "a core with trapping, UFE set, underflow signalled for an exact tiny result"


def trap_choices(term, read, case, got, want):
    """allows() of a model with a core's choice of trapping: qemu's, none,
    must be GOT; where the case's enables are set, the choices qemu cannot
    show: the enables held (READ, the control register's read back), a
    trap (TERM(op, env, a, b) signals an enabled exception) and UFE's
    underflow for an exact tiny result."""
    op, word, a, b = case
    enables, other = word >> 8 & a64_model.ENABLES, []
    if enables and op == read:
        other.append(HELD)
    elif enables:
        _, flags, signalled = common.numbers(*term(op, a64_model.Env.of_fpcr(word), a, b))
        other += [TRAP] if signalled & enables else []
        other += [UFE] if signalled & ~flags & a64_model.UFC else []
    return got == want, want, other


def allows(case, got):
    return trap_choices(_term, READ, case, got, model(case))


def settings_count():
    return len(SETTINGS)


run = common.probe_run(HERE, cases)
other_checks = common.integer_checks(int_cases, "the integer instructions and moves, registers, NZCV and "
                                     "the stack")
