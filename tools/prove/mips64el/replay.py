# SPDX-License-Identifier: MIT
"""A counterexample run under the emulator, with a CPU whose FCSR holds a
rounding mode: replay.c's gl_sqrt(x) with the FCSR as the solver set it and
a _vorn_sqrt that returns its d."""
import os

from mips64el import cases
from replay_common import Replay

_REPLAY = Replay(os.path.dirname(os.path.abspath(__file__)), "replay_mips", ["x", "d", "fcsr"],
                 ["result", "argument"], emulator_of=cases.emulator_with_cpu)
run, agrees = _REPLAY.run, _REPLAY.agrees


def assumptions(obj, work, cc, emulator):
    """What a counterexample must meet to run there: FCSR's flags, cause bits
    and FCC clear, as the replay sets none of them."""
    return lambda executor: [executor.fcsr & ~0x01000003 == 0]
