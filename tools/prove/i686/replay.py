# SPDX-License-Identifier: MIT
"""A counterexample run here, natively: replay.c's gl_sqrt(x) with the x87
control word the solver set and a _vorn_sqrt that leaves its 80-bit value
in st(0)."""
import os
import subprocess

from x86_64 import replay as x64

HERE = os.path.dirname(os.path.abspath(__file__))
agrees = x64.agrees  # the same report: result, flags before and after, the trap


def assumptions(obj, work, cc, emulator):
    """What a counterexample must meet to run here: nothing more."""
    return None


def run(obj, work, cc, emulator, found):
    exe = os.path.join(work, "replay_i686")
    subprocess.run([cc, "-O1", "-static", os.path.join(HERE, "replay.c"), obj, "-o", exe], check=True)
    d = found["d"]
    out = subprocess.run(emulator + [exe, f"{found['x']:x}", f"{d >> 64:x}", f"{d & (1 << 64) - 1:x}",
                                     f"{found['cw']:x}"], capture_output=True, text=True, check=True)
    result, before, after, trap, trap_flags, argument = out.stdout.split()
    return {"argument": int(argument, 16) if trap != "before" else None,
            "result": None if trap != "none" else int(result, 16), "before": int(before, 16),
            "after": int(after, 16), "trap": trap, "trap_flags": int(trap_flags, 16)}
