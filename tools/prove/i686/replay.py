# SPDX-License-Identifier: MIT
"""A counterexample run here, natively: replay.c's gl_sqrt(x) with the x87
control word the solver set and a _vorn_sqrt that leaves its 80-bit value
in st(0)."""
import os

import replay_common as common

HERE = os.path.dirname(os.path.abspath(__file__))
agrees = common.signalled_agrees  # x86-64's report: result, flags before and after, the trap


def assumptions(obj, work, cc, emulator):
    """What a counterexample must meet to run here: nothing more."""
    return None


def run(obj, work, cc, emulator, found):
    exe = common.build(HERE, "replay_i686", obj, work, cc)
    d = found["d"]
    return common.signalled(common.output(emulator, exe, [f"{found['x']:x}", f"{d >> 64:x}",
                                                          f"{d & (1 << 64) - 1:x}", f"{found['cw']:x}"]))
