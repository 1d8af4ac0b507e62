# SPDX-License-Identifier: MIT
"""What s390x's gl_sqrt owes, under the s390x ELF ABI: one call of
_vorn_sqrt with x widened exactly in f0 (a float is f0's left half), r15
aligned; the double it returns narrowed to nearest, ties to even (a NaN for
a NaN), in f0's left half; the FPC (flags, DXC) as the plain form leaves
it, and a trap exactly where the plain form traps, with the FPC it reports;
r6-r13, r15 and f8-f15 kept; for every float x, returned double and FPC on
entry (each rounding mode, each exception's mask set or not, any flags and
DXC) and from the host."""
import functools

import z3

import contract
from s390x import fp_model as fp
from s390x import ops
from s390x import state as s390

MODES = {0: "to nearest", 1: "toward zero", 2: "upward", 3: "downward", 7: "prepare for shorter precision"}
NAMES = [("invalid", fp.INVALID), ("overflow", fp.OVERFLOW), ("underflow", fp.UNDERFLOW),
         ("inexact", fp.INEXACT)]
FPC = contract.Control("FPC", "#010x", lambda w: w & 7, MODES)


class Target(contract.Contract):
    name = "s390x"
    proves = ("for every float x, every double d _vorn_sqrt returns, every FPC on entry (5 rounding "
              "modes, each exception's mask set or not, any flags and DXC) and every FPC the host leaves: "
              "one call, with x exactly and r15 aligned; d narrowed to nearest, ties to even; the FPC the "
              "plain form's, and its traps, before and after the call")
    assumed = (fp.ASSUMED + "; the host's _vorn_sqrt keeps the FPC's masks and rounding mode, r6-r13, r15 "
               "and f8-f15")
    EXECUTOR, ABI = ops.Executor, s390.ABI

    def __init__(self, image, outside):
        super().__init__(image, outside)
        self.entry, self.host = self.executor.entry_fpc, z3.BitVec("host_fpc", 32)
        self.exact = fp.ldebr(self.executor.env, self.x)[0]

    # The plain form's FPC and traps, made when first asked, by then under
    # the rule the executor's Env has (a replay's search may set qemu's).
    @functools.cached_property
    def _widening(self):
        return fp.update(self.executor.env, self.entry, fp.ldebr(self.executor.env, self.x)[1])

    @functools.cached_property
    def _narrowing(self):
        return fp.update(self.executor.env, self.host, fp.ledbr(self.executor.env, self.d)[1])

    before = property(lambda self: self._widening[0])
    traps_before = property(lambda self: self._widening[1])
    after = property(lambda self: self._narrowing[0])
    traps_after = property(lambda self: self._narrowing[1])

    def trapped_before(self, path):
        return ("traps before the call where the plain widening does, with its FPC",
                z3.And(self.traps_before, path.trap[1] == self.before))

    def at_call(self, path):
        return [("leaves the FPC as the plain widening does before the call, and traps where it does",
                 z3.And(z3.Not(self.traps_before), path.fpc_at_calls[0] == self.before))]

    def trapped_after(self, path):
        return ("traps after the call where the plain narrowing does, with its FPC",
                z3.And(self.traps_after, path.trap[1] == self.after))

    def at_return(self, path):
        return [("leaves the FPC as the plain narrowing does after the call, and traps where it does",
                 z3.And(z3.Not(self.traps_after), path.fpc == self.after))]

    def describe(self, model, path, found):
        value = lambda t: model.eval(t, model_completion=True).as_long()  # noqa: E731
        entry, host = value(self.entry), value(self.host)
        found.update({"fpc": entry, "host": host, "trap": path.trap[0] if path.trap else "none",
                      "before": value(path.fpc_at_calls[0]) if path.calls else None,
                      "after": value(path.trap[1] if path.trap else path.fpc)})
        plain = value(self.before if path.trap and path.trap[0] == "before" else self.after)
        masks = f"masks {contract.flag_names(entry >> 24, NAMES)}"
        head = contract.inputs(found, FPC.describe(entry, masks), f"the host's {host:#010x}")
        outcome = ""
        if path.trap:
            outcome = f"traps {path.trap[0]} the call"
        elif found["result"] is not None:
            outcome = contract.got(found["result"], found["want"])
        plain_traps = [where for where, traps in (("before", self.traps_before), ("after", self.traps_after))
                       if z3.is_true(model.eval(traps, model_completion=True))][:1]
        if plain_traps != ([path.trap[0]] if path.trap else []):
            outcome += (", " if outcome else "") + (f"the plain form traps {plain_traps[0]} the call"
                                                    if plain_traps else "the plain form does not trap")
        past = not path.trap or path.trap[0] == "after"
        found["departs"] = fp.narrowing_departs(host, value(self.d)) if past else None
        text = contract.counterexample(head, found["argument"], outcome,
                                       f"the FPC {found['after']:#010x}, the plain form's {plain:#010x}")
        return text + (f"; qemu's rule departs from the manual's there: {found['departs']}"
                       if found["departs"] else "")
