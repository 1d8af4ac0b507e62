# SPDX-License-Identifier: MIT
"""A counterexample run under the emulator: replay.c's gl_sqrt(x) with the
FPC as the solver set it on entry and a _vorn_sqrt that returns its d and
sets the FPC the host leaves; a trap caught, and where it came."""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
TRAPS = ["none", "before", "after"]


def _build(obj, work, cc):
    exe = os.path.join(work, "replay_s390")
    subprocess.run([cc, "-O1", "-static", os.path.join(HERE, "replay.c"), obj, "-o", exe], check=True)
    return exe


def assumptions(obj, work, cc, emulator):
    """What a counterexample must meet to run there: nothing more (every valid FPC is held)."""
    return lambda executor: []


def run(obj, work, cc, emulator, found):
    values = [f"{found[k]:x}" for k in ("x", "d", "fpc", "host")]
    out = subprocess.run(emulator + [_build(obj, work, cc)] + values, capture_output=True, text=True,
                         check=True).stdout.split()
    result, argument, before, after, trap = (int(v, 16) for v in out)
    return {"result": result if trap == 0 else None, "argument": argument if trap != 1 else None,
            "before": before if trap != 1 else None, "after": after, "trap": TRAPS[trap]}


def agrees(found, ran):
    return all(ran[k] == found[k] for k in ("result", "argument", "before", "after", "trap"))
