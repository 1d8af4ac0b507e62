# SPDX-License-Identifier: MIT
"""A counterexample run under the emulator: replay.c's gl_sqrt(x) with
FPSCR as the solver set it and a _vorn_sqrt that returns its d and leaves
its flags."""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))


def _build(obj, work, cc):
    exe = os.path.join(work, "replay_arm")
    subprocess.run([cc, "-O1", "-static", os.path.join(HERE, "replay.c"), obj, "-o", exe], check=True)
    return exe


def assumptions(obj, work, cc, emulator):
    """What a counterexample must meet to run there: an FPSCR value the
    target holds (under qemu its trap enables read as zero)."""
    out = subprocess.run(emulator + [_build(obj, work, cc), "mask"], capture_output=True, text=True,
                         check=True)
    held = int(out.stdout, 16)
    return lambda executor: [executor.fpscr & ~held == 0]


def run(obj, work, cc, emulator, found):
    out = subprocess.run(emulator + [_build(obj, work, cc)] +
                         [f"{found[k]:x}" for k in ("x", "d", "fpscr", "entry", "host")],
                         capture_output=True, text=True, check=True).stdout.split()
    result, argument, before, after = (int(v, 16) for v in out)
    return {"result": result, "argument": argument, "before": before, "after": after}


def agrees(found, ran):
    return all(ran[k] == found[k] for k in ("result", "argument", "before", "after"))
