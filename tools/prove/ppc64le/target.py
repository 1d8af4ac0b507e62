# SPDX-License-Identifier: MIT
"""What ppc64le's gl_sqrt owes, under the ELFv2 ABI: one call of _vorn_sqrt
with x exactly in f1 (a float in double format, as the FPRs hold one), r1
aligned and r2 the TOC; the double it returns narrowed to nearest, ties to
even (a NaN for a NaN), in f1; the FPSCR's exception bits as the plain form
leaves them, and a trap exactly where the plain form traps, with the bits
it reports (but after the call under NI, where the plain form's are the
core's own); r14-r31, f14-f31, cr2-cr4 and r1 kept; for every float x,
returned double and FPSCR on entry (rounding mode, NI, every exception
enabled or not, exception bits set) and from the host."""
import z3

import contract
import ieee
from ppc64le import fp_model as fp
from ppc64le import ops
from ppc64le import state as ppc

MODES = ["to nearest", "toward zero", "upward", "downward"]
KEPT = fp.EXCEPTIONS | 0xFF  # the exception bits and the controls
OWED = KEPT | fp.STATUS  # and FR, FI and FPRF, the plain form's by the same instruction on the same value
NAMES = [("FX", fp.FX), ("FEX", fp.FEX), ("VX", fp.VX), ("OX", fp.OX), ("UX", fp.UX), ("ZX", fp.ZX),
         ("XX", fp.XX), ("VXSNAN", fp.VXSNAN), ("VXIMZ", fp.VXIMZ), ("VXCVI", fp.VXCVI)]
ENABLE_NAMES = [("VE", fp.VE), ("OE", fp.OE), ("UE", fp.UE), ("ZE", fp.ZE), ("XE", fp.XE), ("NI", fp.NI)]
FPSCR = contract.Control("FPSCR", "#010x", lambda w: w & 3, MODES)


def _same(a, b):
    return a & OWED == b & OWED


class Target(contract.Contract):
    name = "ppc64le"
    proves = ("for every float x, every double d _vorn_sqrt returns, every FPSCR on entry (4 rounding "
              "modes, NI, each exception enabled or not, exception bits set), the precise or the ignore "
              "mode, and every FPSCR the host "
              "leaves: one call, with x exactly, r1 aligned and r2 the TOC; d narrowed to nearest, ties to "
              "even; the FPSCR's exception bits, FR, FI and FPRF the plain form's, and its traps, before the "
              "call and, but under NI, after it")
    assumed = (fp.ASSUMED + "; f1 holds x in double format, as the ABI passes a float; the host's "
               "_vorn_sqrt keeps the FPSCR's controls, r2, r14-r31, f14-f31 and cr2-cr4, and traps on no "
               "exception it leaves set")
    EXECUTOR, ABI = ops.Executor, ppc.ABI

    def __init__(self, image, outside):
        super().__init__(image, outside)
        self.x = z3.BitVec("entry_x", 32)
        self.exact = fp.widened(self.x)
        env, self.entry = self.executor.env, self.executor.entry_fpscr
        self.executor.assumptions.append(z3.BitVec("entry_f1", 64) == self.exact)
        self.host = z3.BitVec("host_fpscr", 32)
        _, raised = fp.frsp(env, self.d)
        self.plain_after, self.plain_traps = fp.update(env, self.host, raised, True,
                                                       fp.status_of("single", env, self.host, self.d))
        self.ni = fp.non_ieee(env)  # the plain narrowing's bits and traps then the core's own

    def at_call(self, path):
        return [("leaves the FPSCR as the plain form does before the call",
                 _same(path.fpscr_at_calls[0], self.entry))]

    def trapped_before(self, path):
        return "traps before the call, where the plain form does not", z3.BoolVal(False)

    def trapped_after(self, path):
        return ("traps after the call where the plain narrowing does, with its bits",
                z3.Or(self.ni, z3.And(self.plain_traps, _same(path.trap[1], self.plain_after))))

    def returned(self, path):
        result = self.result(path)
        return (contract.RESULT,
                z3.If(ieee.is_nan(self.d, 11),
                      z3.And(ieee.is_nan(result, 11), z3.Extract(28, 0, result) == 0),
                      result == fp.widened(contract.narrowed(self.d))))

    def at_return(self, path):
        return [("leaves the FPSCR as the plain form does after the call, and traps where it does",
                 z3.Or(self.ni, z3.And(z3.Not(self.plain_traps), _same(path.fpscr, self.plain_after))))]

    def describe(self, model, path, found):
        value = lambda t: model.eval(t, model_completion=True).as_long()  # noqa: E731
        bits = lambda w: contract.flag_names(w, NAMES)  # noqa: E731
        entry, host = value(self.entry), value(self.host)
        found.update({"fpscr": entry, "host": host, "trap": path.trap[0] if path.trap else "none",
                      "before": value(path.fpscr_at_calls[0]) & KEPT if path.calls else None,
                      "after": value(path.trap[1] if path.trap else path.fpscr) & KEPT,
                      "plain_after": value(self.plain_after) & KEPT,
                      "ignore": z3.is_true(model.eval(self.executor.env.ignore, model_completion=True))})
        enabled = " ".join(n for n, b in ENABLE_NAMES if entry & b) or "nothing"
        mode = ["the ignore mode"] if found["ignore"] else []
        head = contract.inputs(found, FPSCR.describe(entry, f"{enabled} set", *mode),
                               f"the host's {host:#010x}")
        outcome = ""
        if path.trap:
            outcome = f"traps {path.trap[0]} the call with {bits(found['after'])}"
        elif found["result"] is not None:
            outcome = contract.got(found["result"], found["want"], 18, " in double format")
        return contract.counterexample(
            head, found["argument"], outcome,
            f"the FPSCR {found['after']:#010x} ({bits(found['after'])}), the plain form's "
            f"{found['plain_after']:#010x} ({bits(found['plain_after'])})")
