# SPDX-License-Identifier: MIT
"""A counterexample run under the emulator: replay.c's gl_sqrt(x) with the
FPC as the solver set it on entry and a _vorn_sqrt that returns its d and
sets the FPC the host leaves; a trap caught, and where it came."""
import os

import replay_common as common

HERE = os.path.dirname(os.path.abspath(__file__))
agrees = common.agreeing(["result", "argument", "before", "after", "trap"])


def assumptions(obj, work, cc, emulator):
    """What a counterexample must meet to run there: nothing more (every valid FPC is held)."""
    return lambda executor: []


def run(obj, work, cc, emulator, found):
    exe = common.build(HERE, "replay_s390", obj, work, cc)
    return common.caught(common.output(emulator, exe, common.values(found, ("x", "d", "fpc", "host"))))
