# SPDX-License-Identifier: MIT
"""A counterexample run here: replay.c's gl_sqrt(x) with MXCSR as the
solver set it and a _vorn_sqrt that returns its d."""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))


def assumptions(obj, work, cc, emulator):
    """What a counterexample must meet to run here: nothing more."""
    return None


def run(obj, work, cc, emulator, found):
    exe = os.path.join(work, "replay")
    subprocess.run([cc, "-O1", os.path.join(HERE, "replay.c"), obj, "-o", exe, "-lm"], check=True)
    out = subprocess.run(emulator + [exe, f"{found['x']:x}", f"{found['d']:x}", f"{found['mxcsr']:x}"],
                         capture_output=True, text=True, check=True).stdout.split()
    result, before, after, trap, trap_flags, argument = out
    return {"argument": int(argument, 16) if trap != "before" else None,
            "result": None if trap != "none" else int(result, 16), "before": int(before, 16),
            "after": int(after, 16), "trap": trap, "trap_flags": int(trap_flags, 16)}


def agrees(found, ran):
    """Whether a run did what the solver said; at a trap the flags raised so
    far are in the trap's own."""
    keys = ["argument", "result", "trap", "trap_flags"]
    keys += ["before"] if found["trap"] != "before" else []
    keys += ["after"] if found["trap"] == "none" else []
    return all(ran[k] == found[k] for k in keys)
