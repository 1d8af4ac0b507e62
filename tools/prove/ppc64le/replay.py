# SPDX-License-Identifier: MIT
"""A counterexample run under the emulator: replay.c's gl_sqrt(x) with the
FPSCR as the solver set it on entry and a _vorn_sqrt that returns its d and
sets the FPSCR the host leaves; a trap caught, and where it came."""
import os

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
