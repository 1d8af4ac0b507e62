# SPDX-License-Identifier: MIT
"""A counterexample run under the emulator: replay.c's gl_sqrt(x) with
FPSCR as the solver set it and a _vorn_sqrt that returns its d and leaves
its flags."""
import os

from aarch64.fp_model import ENABLES
from replay_common import flagged

HERE = os.path.dirname(os.path.abspath(__file__))
_REPLAY = flagged(HERE, "replay_arm", "fpscr")
assumptions, run, agrees = _REPLAY.assumptions, _REPLAY.run, _REPLAY.agrees


def beyond(obj, work, cc, emulator):
    """The bits of FPSCR qemu holds and the trap enables, which it reads
    as zero: a core with trapped exception handling."""
    return _REPLAY.within(_REPLAY.held(obj, work, cc, emulator) | ENABLES << 8)


def unshown(found):
    """Why qemu cannot show a counterexample, or None."""
    if found.get("trapping") and found["fpscr"] >> 8 & ENABLES:
        return ("qemu-arm cannot show this: its trap enables read as zero, and this is a core with "
                "trapping")
    return None
