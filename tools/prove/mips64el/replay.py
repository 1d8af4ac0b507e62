# SPDX-License-Identifier: MIT
"""A counterexample run under the emulator, with a CPU whose FCSR holds a
rounding mode: replay.c's gl_sqrt(x) with the FCSR as the solver set it on
entry and a _vorn_sqrt that returns its d and sets the FCSR the host
leaves; a trap caught, and where it came. qemu takes one of each choice
the manual leaves open (fp_model.py): a counterexample that needs another
it cannot show."""
import os

import replay_common as common
from mips64el import cases
from mips64el import fp_model as fp

HERE = os.path.dirname(os.path.abspath(__file__))
KEPT = fp.CAUSE | fp.FLAGS
agrees = common.agreeing(["result", "argument", "before", "after", "trap"])


def _held(obj, work, cc, emulator):
    exe = common.build(HERE, "replay_mips", obj, work, cc)
    return int(common.output(cases.emulator_with_cpu(emulator), exe, ["mask"])[0], 16)


def assumptions(obj, work, cc, emulator):
    """What a counterexample must meet to run there: FCSR bits the target
    holds, on entry and from the host, and each choice qemu's."""
    held = _held(obj, work, cc, emulator)

    def runnable(executor):
        executor.env.qemu = True
        return [executor.fcsr & ~held == 0, executor.host & ~held == 0]
    return runnable


def beyond(obj, work, cc, emulator):
    """The same FCSR bits, each choice open: where no counterexample runs under qemu."""
    held = _held(obj, work, cc, emulator)
    return lambda executor: [executor.fcsr & ~held == 0, executor.host & ~held == 0]


def run(obj, work, cc, emulator, found):
    exe = common.build(HERE, "replay_mips", obj, work, cc)
    out = common.output(cases.emulator_with_cpu(emulator), exe,
                        common.values(found, ("x", "d", "fcsr", "host")))
    return common.caught(out, KEPT)


def unshown(found):
    """The choices FOUND takes that qemu does not."""
    return found["unlike_qemu"]
