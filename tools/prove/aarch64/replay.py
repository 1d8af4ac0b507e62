# SPDX-License-Identifier: MIT
"""A counterexample run under the emulator: replay.c's gl_sqrt(x) with FPCR
and FPSR as the solver set them and a _vorn_sqrt that returns its d and
leaves its flags."""
import os

from replay_common import flagged

HERE = os.path.dirname(os.path.abspath(__file__))
_REPLAY = flagged(HERE, "replay_a64", "fpcr")
assumptions, run, agrees = _REPLAY.assumptions, _REPLAY.run, _REPLAY.agrees
