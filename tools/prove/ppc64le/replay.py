# SPDX-License-Identifier: MIT
"""A counterexample run under the emulator: replay.c's gl_sqrt(x) with the
FPSCR as the solver set it on entry and a _vorn_sqrt that returns its d and
sets the FPSCR the host leaves; a trap caught, and where it came."""
import os
import subprocess

from ppc64le import fp_model as fp

HERE = os.path.dirname(os.path.abspath(__file__))
KEPT = fp.EXCEPTIONS | 0xFF
TRAPS = ["none", "before", "after"]


def _build(obj, work, cc):
    exe = os.path.join(work, "replay_ppc")
    subprocess.run([cc, "-O1", "-static", os.path.join(HERE, "replay.c"), obj, "-o", exe], check=True)
    return exe


def assumptions(obj, work, cc, emulator):
    """What a counterexample must meet to run there: FPSCR bits the target holds."""
    out = subprocess.run(emulator + [_build(obj, work, cc), "mask"], capture_output=True, text=True,
                         check=True)
    held = int(out.stdout, 16) | fp.FEX  # FEX is the hardware's summary
    return lambda executor: [executor.entry_fpscr & ~held == 0]


def run(obj, work, cc, emulator, found):
    out = subprocess.run(emulator + [_build(obj, work, cc)] +
                         [f"{found[k]:x}" for k in ("x", "d", "fpscr", "host")],
                         capture_output=True, text=True, check=True).stdout.split()
    result, argument, before, after, trap = (int(v, 16) for v in out)
    return {"result": result if trap == 0 else None, "argument": argument if trap != 1 else None,
            "before": before & KEPT if trap != 1 else None, "after": after & KEPT, "trap": TRAPS[trap]}


def agrees(found, ran):
    return all(ran[k] == found[k] for k in ("result", "argument", "before", "after", "trap"))
