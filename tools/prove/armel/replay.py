# SPDX-License-Identifier: MIT
"""A counterexample run under the emulator: replay.c's gl_sqrt(x) with a
_vorn_sqrt that returns its d (soft float: no control register, no flags)."""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))


def assumptions(obj, work, cc, emulator):
    return lambda executor: []  # every float and double runs there


def run(obj, work, cc, emulator, found):
    exe = os.path.join(work, "replay_armel")
    subprocess.run([cc, "-O1", "-static", os.path.join(HERE, "replay.c"), obj, "-o", exe], check=True)
    out = subprocess.run(emulator + [exe, f"{found['x']:x}", f"{found['d']:x}"], capture_output=True,
                         text=True, check=True).stdout.split()
    result, argument = (int(v, 16) for v in out)
    return {"result": result, "argument": argument}


def agrees(found, ran):
    return all(ran[k] == found[k] for k in ("result", "argument"))
