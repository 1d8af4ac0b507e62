# SPDX-License-Identifier: MIT
"""A counterexample run under the emulator, with a CPU whose FCSR holds a
rounding mode: replay.c's gl_sqrt(x) with the FCSR as the solver set it and
a _vorn_sqrt that returns its d."""
import os
import subprocess

from mips64el import cases

HERE = os.path.dirname(os.path.abspath(__file__))


def _build(obj, work, cc):
    exe = os.path.join(work, "replay_mips")
    subprocess.run([cc, "-O1", "-static", os.path.join(HERE, "replay.c"), obj, "-o", exe], check=True)
    return exe


def assumptions(obj, work, cc, emulator):
    """What a counterexample must meet to run there: FCSR's flags, cause bits
    and FCC clear, as the replay sets none of them."""
    return lambda executor: [executor.fcsr & ~0x01000003 == 0]


def run(obj, work, cc, emulator, found):
    values = [f"{found[k]:x}" for k in ("x", "d", "fcsr")]
    out = subprocess.run(cases.emulator_with_cpu(emulator) + [_build(obj, work, cc)] + values,
                         capture_output=True, text=True, check=True).stdout.split()
    result, argument = (int(v, 16) for v in out)
    return {"result": result, "argument": argument}


def agrees(found, ran):
    return all(ran[k] == found[k] for k in ("result", "argument"))
