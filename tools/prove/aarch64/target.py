# SPDX-License-Identifier: MIT
"""What AArch64's gl_sqrt owes: one call of _vorn_sqrt with x exactly, and
the double it returns narrowed to nearest, ties to even (a NaN for a NaN);
FPSR's cumulative flags as the plain form leaves them, at the call and at
the return, and a trap where the plain form traps; for every float x,
returned double, FPCR value, FPSR's flags on entry and flags the host
leaves, on a core with trapped exception handling or without."""
import z3

import contract
from aarch64 import fp_model as fp
from aarch64 import ops
from aarch64 import state as a64

FPCR = contract.Control("FPCR", "#x", fp.rmode, fp.MODES, fp.SETTINGS)
ENABLE_NAMES = [("IOE", fp.IOC), ("DZE", fp.DZC), ("OFE", fp.OFC), ("UFE", fp.UFC), ("IXE", fp.IXC),
                ("IDE", fp.IDC)]


class Traps(contract.Cumulative):
    """Cumulative flags, and a trap where an exception whose enable is set is
    signalled (FPProcessException, on a core with trapping): gl_sqrt traps
    where the plain form does, before or after the call, after the same
    flags and signalling the same exceptions (what a core reports of a trap,
    as the manual leaves it, is a function of those and the enables; the
    instruction may be another); elsewhere it takes none. A target sets what
    Cumulative says and calls plain(widening, narrowing), the plain form's
    two outcomes."""

    def plain(self, widening, narrowing):
        env = self.executor.env
        self.plain_before = self.entry | widening[1]
        self.plain_after = self.host | narrowing[1]
        self.signal_before, self.signal_after = widening[2], narrowing[2]
        self.traps_before, self.traps_after = env.traps(widening[2]), env.traps(narrowing[2])

    def at_call(self, path):
        (what, goal), = super().at_call(path)
        return [(what + ", and no trap", z3.And(z3.Not(self.traps_before), goal))]

    def at_return(self, path):
        (what, goal), = super().at_return(path)
        return [(what + ", and no trap", z3.And(z3.Not(self.traps_after), goal))]

    def trapped_before(self, path):
        _, before, signalled, _ = path.trap
        same = z3.And(self.traps_before, before == self.entry, signalled == self.signal_before)
        return "traps before the call where the plain widening does, with its flags and exceptions", same

    def trapped_after(self, path):
        _, before, signalled, _ = path.trap
        same = z3.And(self.traps_after, before == self.host, signalled == self.signal_after)
        return "traps after the call where the plain narrowing does, with its flags and exceptions", same

    def describe(self, model, path, found):
        value = lambda t: model.eval(t, model_completion=True).as_long()  # noqa: E731
        names = lambda t: contract.flag_names(value(t), self.TABLE)  # noqa: E731
        key = self.CONTROL.name.lower()
        found[key] = value(getattr(self.executor, key))
        found["trapping"] = z3.is_true(model.eval(self.executor.trapping, model_completion=True))
        flags = self.flag_facts(model, path, found)
        enables = contract.flag_names(found[key] >> 8 & fp.ENABLES, ENABLE_NAMES)
        core = f"a core with trapping, enables {enables}" if found["trapping"] else "a core without trapping"
        head = contract.inputs(found, self.CONTROL.describe(found[key]), core)
        trap = getattr(path, "trap", None)
        found["trap"] = trap[0] if trap else "none"
        if trap:
            outcome = f"traps {trap[0]} the call at {trap[3]}, signalling {names(trap[2])}"
        else:
            outcome = contract.got(found["result"], found["want"])
        if z3.is_true(model.eval(self.traps_before, model_completion=True)):
            plain = f"the plain form traps before the call, signalling {names(self.signal_before)}"
        elif z3.is_true(model.eval(self.traps_after, model_completion=True)):
            plain = f"the plain form traps after the call, signalling {names(self.signal_after)}"
        else:
            plain = "the plain form takes no trap"
        return contract.counterexample(head, found["argument"], outcome, f"{flags}; {plain}")


class Target(Traps, contract.Contract):
    name = "aarch64"
    proves = ("for every float x, every double d _vorn_sqrt returns, every FPCR value (4 rounding "
              "modes, FZ, DN, NEP, each trap enable) on a core with trapped exception handling or without, "
              "and "
              "all FPSR flags on entry and from the host: one call, with x exactly; d narrowed to nearest, "
              "ties to even; FPSR's cumulative flags the plain form's before and after the call, and its "
              "traps")
    assumed = (fp.ASSUMED + "; the host's _vorn_sqrt keeps FPCR, x19-x29, sp and d8-d15, and "
               "leaves FPSR's flags as a function of its argument and the flags it is given; "
               "the hardware narrows a NaN to a NaN and raises the flags the model says")
    EXECUTOR, ABI, TABLE, CONTROL = ops.Executor, a64.ABI, fp.FLAG_NAMES, FPCR

    def __init__(self, image, outside):
        super().__init__(image, outside)
        env = self.executor.env
        self.entry, self.host = z3.BitVec("entry_fpsr", 8), z3.BitVec("host_fpsr", 8)
        self.plain(fp.fcvt_widen(env, self.x), fp.fcvt_narrow(env, self.d))
