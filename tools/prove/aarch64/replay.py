# SPDX-License-Identifier: MIT
"""A counterexample run under the emulator: replay.c's gl_sqrt(x) with FPCR
and FPSR as the solver set them and a _vorn_sqrt that returns its d and
leaves its flags. armhf's replay is this one over its own replay.c and
FPSCR."""
import os
import subprocess


class Replay:
    """The replay of a target whose replay.c, in HERE, takes X D CONTROL
    ENTRY HOST and prints RESULT ARGUMENT AT_CALL AT_RETURN, or with "mask"
    the control bits the target holds; CONTROL names the executor's term."""

    def __init__(self, here, name, control):
        self.here, self.name, self.control = here, name, control

    def _build(self, obj, work, cc):
        exe = os.path.join(work, self.name)
        subprocess.run([cc, "-O1", "-static", os.path.join(self.here, "replay.c"), obj, "-o", exe],
                       check=True)
        return exe

    def assumptions(self, obj, work, cc, emulator):
        """What a counterexample must meet to run there: a control value the
        target holds (under qemu the trap enables read as zero)."""
        out = subprocess.run(emulator + [self._build(obj, work, cc), "mask"], capture_output=True,
                             text=True, check=True)
        held = int(out.stdout, 16)
        return lambda executor: [getattr(executor, self.control) & ~held == 0]

    def run(self, obj, work, cc, emulator, found):
        out = subprocess.run(emulator + [self._build(obj, work, cc)] +
                             [f"{found[k]:x}" for k in ("x", "d", self.control, "entry", "host")],
                             capture_output=True, text=True, check=True).stdout.split()
        result, argument, before, after = (int(v, 16) for v in out)
        return {"result": result, "argument": argument, "before": before, "after": after}

    @staticmethod
    def agrees(found, ran):
        return all(ran[k] == found[k] for k in ("result", "argument", "before", "after"))


_REPLAY = Replay(os.path.dirname(os.path.abspath(__file__)), "replay_a64", "fpcr")
assumptions, run, agrees = _REPLAY.assumptions, _REPLAY.run, _REPLAY.agrees
