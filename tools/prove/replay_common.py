# SPDX-License-Identifier: MIT
"""A counterexample's replay, as every instruction set runs it: the
folder's replay.c built with the mutant's object, run (under the
emulator, or here) on the solver's values in hex, its words read back,
and held against what the solver said; each folder's replay.py names its
values and what its replay.c prints."""
import os
import subprocess

TRAPS = ["none", "before", "after"]  # where a replay.c says a trap came: 0, 1, 2


def build(here, name, obj, work, cc, flags=("-static",), libs=()):
    """HERE's replay.c and OBJ, built by CC as WORK/NAME."""
    exe = os.path.join(work, name)
    subprocess.run([cc, "-O1", *flags, os.path.join(here, "replay.c"), obj, "-o", exe, *libs], check=True)
    return exe


def output(emulator, exe, args):
    """The words EXE, run by EMULATOR with ARGS, prints."""
    return subprocess.run(emulator + [exe] + args, capture_output=True, text=True, check=True).stdout.split()


def values(found, keys):
    """The solver's values of KEYS, in hex."""
    return [f"{found[k]:x}" for k in keys]


def agreeing(keys):
    """An agrees(found, ran): whether the run's KEYS are the solver's."""
    return lambda found, ran: all(ran[k] == found[k] for k in keys)


def caught(out, kept=~0):
    """RESULT ARGUMENT AT_CALL AT_END TRAP, a replay that catches a trap: what
    a trap left unknown None, the FPSCR's or FPC's bits but KEPT dropped."""
    result, argument, before, after, trap = (int(v, 16) for v in out)
    return {"result": result if trap == 0 else None, "argument": argument if trap != 1 else None,
            "before": before & kept if trap != 1 else None, "after": after & kept, "trap": TRAPS[trap]}


def signalled(out):
    """RESULT BEFORE AFTER none|before|after TRAPFLAGS ARGUMENT, an x86
    replay's: what a trap left unknown None."""
    result, before, after, trap, trap_flags, argument = out
    return {"argument": int(argument, 16) if trap != "before" else None,
            "result": None if trap != "none" else int(result, 16), "before": int(before, 16),
            "after": int(after, 16), "trap": trap, "trap_flags": int(trap_flags, 16)}


def signalled_agrees(found, ran):
    """Whether an x86 run did what the solver said; at a trap the flags
    raised so far are in the trap's own."""
    keys = ["argument", "result", "trap", "trap_flags"]
    keys += ["before"] if found["trap"] != "before" else []
    keys += ["after"] if found["trap"] == "none" else []
    return all(ran[k] == found[k] for k in keys)


class Replay:
    """The replay of a target whose replay.c, in HERE, takes KEYS (the
    solver's values) and prints the words OUTPUTS name; CONTROL, where it
    takes "mask" and prints the control bits the target holds, names the
    executor's term those must cover; EMULATOR_OF, the emulator it needs."""

    def __init__(self, here, name, keys, outputs, control=None, emulator_of=lambda emulator: emulator):
        self.here, self.name, self.keys, self.outputs = here, name, keys, outputs
        self.control, self.emulator_of = control, emulator_of
        self.agrees = agreeing(outputs)

    def assumptions(self, obj, work, cc, emulator):
        """What a counterexample must meet to run there: a control value the
        target holds (under qemu the trap enables read as zero)."""
        if self.control is None:
            return lambda executor: []  # every value runs there
        return self.within(self.held(obj, work, cc, emulator))

    def held(self, obj, work, cc, emulator):
        """The control bits the target holds (replay.c's "mask")."""
        exe = build(self.here, self.name, obj, work, cc)
        return int(output(self.emulator_of(emulator), exe, ["mask"])[0], 16)

    def within(self, bits):
        """A counterexample's control register with BITS alone set."""
        return lambda executor: [getattr(executor, self.control) & ~bits == 0]

    def run(self, obj, work, cc, emulator, found):
        out = output(self.emulator_of(emulator), build(self.here, self.name, obj, work, cc),
                     values(found, self.keys))
        return dict(zip(self.outputs, (int(v, 16) for v in out)))


def flagged(here, name, control):
    """The replay of a target whose replay.c takes X D CONTROL ENTRY HOST
    (the control register, its flags on entry and as the host leaves them)
    and prints RESULT ARGUMENT AT_CALL AT_RETURN (the flags at the call and
    the return), or with "mask" the CONTROL bits the target holds."""
    return Replay(here, name, ["x", "d", control, "entry", "host"], ["result", "argument", "before", "after"],
                  control)
