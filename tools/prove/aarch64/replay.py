# SPDX-License-Identifier: MIT
"""A counterexample run under the emulator: replay.c's gl_sqrt(x) with FPCR
and FPSR as the solver set them and a _vorn_sqrt that returns its d and
leaves its flags."""
import os

from aarch64.fp_model import ENABLES
from replay_common import flagged

HERE = os.path.dirname(os.path.abspath(__file__))
_REPLAY = flagged(HERE, "replay_a64", "fpcr")
assumptions, run, agrees = _REPLAY.assumptions, _REPLAY.run, _REPLAY.agrees


NEP = 1 << 2  # FEAT_AFP's, which qemu 7.2 holds not


def beyond(obj, work, cc, emulator):
    """The bits of FPCR qemu holds, the trap enables, which it reads as zero
    (a core with trapped exception handling), and NEP."""
    return _REPLAY.within(_REPLAY.held(obj, work, cc, emulator) | ENABLES << 8 | NEP)


def unshown(found):
    """Why qemu cannot show a counterexample, or None."""
    if found["fpcr"] & NEP:
        return "qemu-aarch64 cannot show this: it holds no NEP, and this rests on it"
    if found.get("trapping") and found["fpcr"] >> 8 & ENABLES:
        return ("qemu-aarch64 cannot show this: its trap enables read as zero, and this is a core with "
                "trapping")
    return None
