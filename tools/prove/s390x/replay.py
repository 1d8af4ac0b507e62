# SPDX-License-Identifier: MIT
"""A counterexample run under the emulator: replay.c's gl_sqrt(x) with the
FPC as the solver set it on entry and a _vorn_sqrt that returns its d and
sets the FPC the host leaves; a trap caught, and where it came. qemu
departs from the manual's rule in three ways (fp_model.py): a search
first holds the model to qemu's, and a counterexample that needs the
manual's it cannot show."""
import os

import replay_common as common

HERE = os.path.dirname(os.path.abspath(__file__))
agrees = common.agreeing(["result", "argument", "before", "after", "trap"])


def assumptions(obj, work, cc, emulator):
    """What a counterexample must meet to run there: the model held to
    qemu's rule (every valid FPC is held)."""
    def runnable(executor):
        executor.env.qemu = True
        return []
    return runnable


def beyond(obj, work, cc, emulator):
    """The manual's rule: where no counterexample runs under qemu."""
    def runnable(executor):
        executor.env.qemu = False
        return []
    return runnable


def run(obj, work, cc, emulator, found):
    exe = common.build(HERE, "replay_s390", obj, work, cc)
    return common.caught(common.output(emulator, exe, common.values(found, ("x", "d", "fpc", "host"))))


def unshown(found):
    """Why the emulator cannot show FOUND, or None: it rests on the plain
    narrowing's outcome where qemu's rule departs from the manual's."""
    return f"qemu-s390x cannot show this: {found['departs']}" if found.get("departs") else None
