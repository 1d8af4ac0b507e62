# SPDX-License-Identifier: MIT
"""A counterexample run under the emulator: replay.c's gl_sqrt(x) with a
_vorn_sqrt that returns its d (soft float: no control register, no flags)."""
import os

from replay_common import Replay

HERE = os.path.dirname(os.path.abspath(__file__))
_REPLAY = Replay(HERE, "replay_armel", ["x", "d"], ["result", "argument"])
assumptions, run, agrees = _REPLAY.assumptions, _REPLAY.run, _REPLAY.agrees
