# SPDX-License-Identifier: MIT
"""A counterexample run under the emulator: replay.c's gl_sqrt(x) with the
FPSCR as the solver set it on entry and a _vorn_sqrt that returns its d and
sets the FPSCR the host leaves; a trap caught, and where it came."""
import os

import z3

import replay_common as common
from ppc64le import fp_model as fp

HERE = os.path.dirname(os.path.abspath(__file__))
KEPT = fp.EXCEPTIONS | 0xFF
agrees = common.agreeing(["result", "argument", "before", "after", "trap"])


def assumptions(obj, work, cc, emulator):
    """What a counterexample must meet to run there: FPSCR bits the target holds."""
    out = common.output(emulator, common.build(HERE, "replay_ppc", obj, work, cc), ["mask"])
    held = int(out[0], 16) | fp.FEX  # FEX is the hardware's summary
    return lambda executor: [executor.entry_fpscr & ~held == 0]


def run(obj, work, cc, emulator, found):
    exe = common.build(HERE, "replay_ppc", obj, work, cc)
    out = common.output(emulator, exe, common.values(found, ("x", "d", "fpscr", "host")))
    return common.caught(out, KEPT)


def shown(executor):
    """The choices qemu makes: IEEE results under NI, the precise mode."""
    return [z3.Not(fp.non_ieee(executor.env)), z3.Not(executor.env.ignore)]


def unshown(found):
    """Why the emulator cannot show a counterexample, or None: under NI the
    solver's rests on a core's own result, and qemu's NI changes nothing;
    qemu-user runs no ignore mode."""
    if found["fpscr"] & fp.NI:
        return "qemu cannot show this: its NI changes nothing, and this rests on a core's own result"
    if found["ignore"]:
        return "qemu cannot show this: it traps where an exception is enabled, and this is the ignore mode"
    return None
