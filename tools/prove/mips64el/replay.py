# SPDX-License-Identifier: MIT
"""A counterexample run under the emulator, with a CPU whose FCSR holds a
rounding mode: replay.c's gl_sqrt(x) with the FCSR as the solver set it and
a _vorn_sqrt that returns its d. qemu takes one of each choice the manual
leaves open (fp_model.py): a counterexample that needs another it cannot
show."""
import os

from mips64el import cases
from replay_common import Replay

_REPLAY = Replay(os.path.dirname(os.path.abspath(__file__)), "replay_mips", ["x", "d", "fcsr"],
                 ["result", "argument"], emulator_of=cases.emulator_with_cpu)
run, agrees = _REPLAY.run, _REPLAY.agrees
HELD = 0x01000003  # what the replay sets: RM and FS


def assumptions(obj, work, cc, emulator):
    """What a counterexample must meet to run there: FCSR's flags, cause bits
    and FCC clear, as the replay sets none of them, and each choice qemu's."""
    def runnable(executor):
        executor.env.qemu = True
        return [executor.fcsr & ~HELD == 0]
    return runnable


def beyond(obj, work, cc, emulator):
    """The same FCSR, each choice open: where no counterexample runs under qemu."""
    return lambda executor: [executor.fcsr & ~HELD == 0]


def unshown(found):
    """The choices FOUND takes that qemu does not."""
    return found["unlike_qemu"]
