# SPDX-License-Identifier: MIT
"""What mips64el's gl_sqrt owes, under the n64 ABI: one call of _vorn_sqrt
(through its GOT slot, t9 its address) with x widened exactly in f12, sp
as the ABI says; the double it returns narrowed to nearest, ties to even
(a NaN for a NaN), in f0's low word; the FCSR's Cause and Flags as the
plain form leaves them, and a trap exactly where it traps, with its Cause
and Flags; s0-s7, gp, s8, sp and f24-f31 kept; for every float x, returned
double, FCSR on entry (rounding mode, FS, each enable, Cause and Flags) and
FCSR the host leaves, and every choice the manual leaves a core."""
import z3

import contract
from mips64el import fp_model as fp
from mips64el import ops
from mips64el import state as mips

MODES = ["to nearest", "toward zero", "upward", "downward"]
KEPT = fp.CAUSE | fp.FLAGS  # what is owed of the FCSR; its controls never change
FCSR = contract.Control("FCSR", "#010x", lambda w: w & 3, MODES,
                        [(24, "FS")] + [(7 + i, f"enable {n}") for i, n in enumerate("IUOZV")])
SIGNALS = [(n, 1 << i) for i, n in enumerate("IUOZVE")]


def _same(a, b):
    return a & KEPT == b & KEPT


def _names(word, at):
    """The conditions of WORD's field from bit AT."""
    return contract.flag_names(word >> at & 0x3F, SIGNALS, "+")


class Target(contract.Contract):
    name = "mips64el"
    proves = ("for every float x, every double d _vorn_sqrt returns, every FCSR on entry (4 rounding modes, "
              "FS, each exception enabled or not, Cause and Flags set) and every FCSR the host leaves: one "
              "call, with x exactly and sp as the ABI says; d narrowed to nearest, ties to even; the FCSR's "
              "Cause and Flags the plain form's before and after the call, and its traps")
    assumed = (fp.ASSUMED + "; the host's _vorn_sqrt keeps the FCSR's controls, s0-s7, gp, s8, sp and "
               "f24-f31, and traps on nothing it leaves in Cause")
    EXECUTOR, ABI = ops.Executor, mips.ABI

    def _plain(self):
        """The plain form's FCSR and traps before and after the call, with
        the choices the environment makes (a search may hold them to qemu's)."""
        if not hasattr(self, "plain"):
            env = self.executor.env
            env.taken = []
            before = fp.update(env, self.executor.fcsr, fp.cvt_d_s(env, self.x)[1])
            after = fp.update(env, self.executor.host, fp.cvt_s_d(env, self.d)[1])
            self.plain, self.plain_choices = (before, after), tuple(env.taken)
        return self.plain

    def at_call(self, path):
        (fcsr, traps), _ = self._plain()
        return [("leaves the FCSR's Cause and Flags as the plain form does before the call",
                 z3.And(z3.Not(traps), _same(path.fcsr_at_calls[0], fcsr)))]

    def trapped_before(self, path):
        (fcsr, traps), _ = self._plain()
        return ("traps before the call where the plain widening does, with its Cause and Flags",
                z3.And(traps, _same(path.trap[1], fcsr)))

    def trapped_after(self, path):
        _, (fcsr, traps) = self._plain()
        return ("traps after the call where the plain narrowing does, with its Cause and Flags",
                z3.And(traps, _same(path.trap[1], fcsr)))

    def at_return(self, path):
        _, (fcsr, traps) = self._plain()
        return [("leaves the FCSR's Cause and Flags as the plain form does after the call, and traps where "
                 "it does", z3.And(z3.Not(traps), _same(path.fcsr, fcsr)))]

    def describe(self, model, path, found):
        value = lambda t: model.eval(t, model_completion=True).as_long()  # noqa: E731
        (before, traps_before), (after, traps_after) = self._plain()
        true = lambda t: z3.is_true(model.eval(t, model_completion=True))  # noqa: E731
        plain_trap = "before" if true(traps_before) else "after" if true(traps_after) else "none"
        found.update({"fcsr": value(self.executor.fcsr), "host": value(self.executor.host),
                      "trap": path.trap[0] if path.trap else "none",
                      "before": value(path.fcsr_at_calls[0]) & KEPT if path.calls else None,
                      "after": value(path.trap[1] if path.trap else path.fcsr) & KEPT,
                      "plain_before": value(before) & KEPT, "plain_after": value(after) & KEPT})
        head = contract.inputs(found, FCSR.describe(found["fcsr"]), f"the host's {found['host']:#010x}")
        outcome = ""
        if path.trap:
            outcome = f"traps {path.trap[0]} the call"
        elif found["result"] is not None:
            outcome = contract.got(found["result"], found["want"])
        word = lambda w: f"{w:#010x} (Cause {_names(w, 12)}, Flags {_names(w, 2)})"  # noqa: E731
        want = found["plain_before"] if path.trap and path.trap[0] == "before" else found["plain_after"]
        text = contract.counterexample(
            head, found["argument"], outcome,
            (f"at the call {word(found['before'])}, the plain form's {word(found['plain_before'])}; "
             if found["before"] is not None else "")
            + f"at the {'trap' if path.trap else 'return'} {word(found['after'])}, "
            f"the plain form's {word(want)}")
        if plain_trap != "none":
            text += f"; the plain form traps {plain_trap} the call"
        found["unlike_qemu"] = fp.unlike_qemu(model, getattr(path, "choices", ()) + self.plain_choices)
        return text + "".join(f"; {what}" for what in found["unlike_qemu"])
