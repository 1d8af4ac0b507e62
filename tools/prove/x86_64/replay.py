# SPDX-License-Identifier: MIT
"""A counterexample run here: replay.c's gl_sqrt(x) with MXCSR as the
solver set it and a _vorn_sqrt that returns its d."""
import os

import replay_common as common

HERE = os.path.dirname(os.path.abspath(__file__))
agrees = common.signalled_agrees  # result, flags before and after, the trap


def assumptions(obj, work, cc, emulator):
    """What a counterexample must meet to run here: nothing more."""
    return None


def run(obj, work, cc, emulator, found):
    exe = common.build(HERE, "replay", obj, work, cc, (), ["-lm"])
    return common.signalled(common.output(emulator, exe, common.values(found, ("x", "d", "mxcsr"))))
